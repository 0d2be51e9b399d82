/*
 * Starts the program: returns 1 if no display is found, else creates both forms and hands control
 * to the event loop.
 */
#include "Unit1.h"
#include "Unit2.h"
#include "platform/display.h"
#include "platform/tapplication.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    if (const QString problem = missingDisplay(); !problem.isEmpty()) {
        std::fprintf(stderr, "listron: %s\n", problem.toLocal8Bit().constData());
        return 1;
    }
    TApplication application(argc, argv);
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    return Application->Run();
}

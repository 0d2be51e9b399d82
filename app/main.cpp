#include "Unit1.h"
#include "Unit2.h"
#include "platform/tapplication.h"

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    return Application->Run();
}

#include "codepages.h"

#include <unicode/ucnv.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <array>
#include <cstdio>

namespace rtf {

int codePageForCharset(int charset)
{
    switch (charset) {
    case 0: return 1252;
    case 2: return SymbolCodePage;
    case 77: return 10000;
    case 78: return 932;   // Mac Japanese: Word reads it as Shift-JIS
    case 79: return 949;
    case 80: return 936;
    case 81: return 950;
    case 83: return 10005;
    case 84: return 10004;
    case 85: return 10006;
    case 86: return 10081;
    case 87: return 10021;
    case 88: return 10029;
    case 89: return 10007;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;
    }
}

int systemCodePage()
{
#ifdef Q_OS_WIN
    return int(GetACP());
#else
    return 1251;
#endif
}

namespace {

using LeadTable = std::array<bool, 256>;

LeadTable makeLeads(int codePage)
{
    LeadTable t{};
    for (int b = 0x81; b <= 0xFE; ++b) {
        if (codePage == 932)
            t[b] = b <= 0x9F || (b >= 0xE0 && b <= 0xFC);
        else
            t[b] = true;
    }
    return t;
}

const LeadTable leads932 = makeLeads(932);
const LeadTable leadsOther = makeLeads(936);

// Adobe's Symbol encoding as Windows' Symbol font lays it out; 0 where the font has no glyph.
constexpr char16_t symbolHigh[96] = {
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, // A0
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, // B0
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, // C0
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, // D0
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, // E0
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
    0, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,     // F0
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0,
};

constexpr char16_t symbolLow[96] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, // 20
    0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, // 40
    0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, // 50
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, // 60
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, // 70
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,
};

} // namespace

const bool *leadBytesOf(int codePage)
{
    switch (codePage) {
    case 932: return leads932.data();
    case 936:
    case 949:
    case 950: return leadsOther.data();
    default: return nullptr;
    }
}

bool isSymbolFontName(QStringView name)
{
    return name.compare(u"Symbol", Qt::CaseInsensitive) == 0;
}

const std::array<unsigned char, 0x10000> &symbolFontBytes(bool symbolFont)
{
    using Table = std::array<unsigned char, 0x10000>;
    static const auto make = [](bool symbol) {
        auto t = std::make_unique<Table>();
        t->fill(0);
        for (int b = 0xFF; b >= 0x20; --b) // the lowest byte wins where two read the same
            (*t)[symbol ? symbolToUnicode(quint8(b)) : 0xF000 + b] = static_cast<unsigned char>(b);
        return t;
    };
    static const auto symbol = make(true), other = make(false);
    return symbolFont ? *symbol : *other;
}

char16_t symbolToUnicode(quint8 byte)
{
    char16_t c = 0;
    if (byte >= 0x20 && byte < 0x80)
        c = symbolLow[byte - 0x20];
    else if (byte >= 0xA0)
        c = symbolHigh[byte - 0xA0];
    else if (byte < 0x20)
        return byte;
    return c ? c : char16_t(0xF000 + byte);
}

UConverter *openConverter(int codePage)
{
    char name[32];
    if (codePage >= 10000 && codePage < 10100 && codePage != 10000 && codePage != 10007 && codePage != 10029
        && codePage != 10006 && codePage != 10081)
        std::snprintf(name, sizeof name, "windows-%d", 10000);
    else if (codePage == 437 || codePage == 850 || codePage == 866 || codePage == 852 || codePage == 855)
        std::snprintf(name, sizeof name, "ibm-%d", codePage);
    else
        std::snprintf(name, sizeof name, "windows-%d", codePage);
    UErrorCode err = U_ZERO_ERROR;
    UConverter *c = ucnv_open(name, &err);
    return U_SUCCESS(err) ? c : nullptr;
}

int decodedCodePage(int codePage)
{
    if (codePage == SymbolCodePage || codePage == PrivateSymbolCodePage)
        return codePage;
    UConverter *c = openConverter(codePage);
    if (!c)
        return 1252;
    ucnv_close(c);
    return codePage;
}

CodePageDecoder::~CodePageDecoder()
{
    for (auto &entry : m_converters)
        if (entry.second)
            ucnv_close(entry.second);
}

UConverter *CodePageDecoder::converter(int codePage)
{
    if (m_last && codePage == m_lastCodePage)
        return m_last;
    auto it = m_converters.find(codePage);
    // A file can name any number of code pages; opening converters stops at a few dozen.
    if (it == m_converters.end() && m_converters.size() >= 64 && codePage != 1252)
        return converter(1252);
    if (it == m_converters.end())
        it = m_converters.emplace(codePage, openConverter(codePage)).first;
    UConverter *c = it->second;
    if (!c && codePage != 1252)
        c = converter(1252);
    m_lastCodePage = codePage;
    m_last = c;
    return c;
}

void CodePageDecoder::decode(int codePage, QByteArrayView bytes, QString &out)
{
    if (bytes.isEmpty())
        return;
    if (codePage == SymbolCodePage || codePage == PrivateSymbolCodePage) {
        const qsizetype at = out.size();
        out.resize(at + bytes.size());
        char16_t *d = reinterpret_cast<char16_t *>(out.data()) + at;
        for (char b : bytes) {
            const quint8 u = quint8(b);
            *d++ = codePage == SymbolCodePage ? symbolToUnicode(u) : (u < 0x20 ? u : char16_t(0xF000 + u));
        }
        return;
    }
    UConverter *c = converter(codePage);
    if (!c) {
        out.append(QString::fromLatin1(bytes));
        return;
    }
    const qsizetype at = out.size();
    const qsizetype capacity = bytes.size() * 2 + 2;
    out.resize(at + capacity);
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(c);
    UChar *target = reinterpret_cast<UChar *>(out.data()) + at;
    UChar *targetStart = target;
    const char *source = bytes.data();
    ucnv_toUnicode(c, &target, targetStart + capacity, &source, bytes.data() + bytes.size(), nullptr, true, &err);
    out.resize(at + (target - targetStart));
    // ICU's single-byte tables give U+001A for a byte they do not map; that is a control
    // character, U+FFFD is what an unreadable byte is elsewhere.
    if (!bytes.contains('\x1a')) {
        char16_t *d = reinterpret_cast<char16_t *>(out.data()) + at;
        for (char16_t *p = d, *e = d + (target - targetStart); p < e; ++p)
            if (*p == 0x1A)
                *p = 0xFFFD;
    }
}

const char16_t *CodePageDecoder::singleByteTable(int codePage)
{
    if (codePage == m_tableCodePage)
        return m_table;
    UConverter *c = codePage == SymbolCodePage || codePage == PrivateSymbolCodePage ? nullptr : converter(codePage);
    // Kept per converter, not per code page number: a file can name millions of code pages,
    // which all come down to the few dozen converters opened.
    auto it = m_tables.find(c);
    if (it == m_tables.end()) {
        std::unique_ptr<char16_t[]> table;
        if (c && ucnv_getType(c) == UCNV_SBCS) {
            table = std::make_unique<char16_t[]>(256);
            QString one;
            for (int b = 0; b < 256; ++b) {
                const char byte = char(b);
                one.resize(0);
                decode(codePage, QByteArrayView(&byte, 1), one);
                if (one.size() != 1) {
                    table.reset();
                    break;
                }
                const char16_t u = one.at(0).unicode();
                table[b] = b == 0x1A || u == 0xFFFD ? 0 : u;
            }
        }
        it = m_tables.emplace(c, std::move(table)).first;
    }
    m_tableCodePage = codePage;
    m_table = it->second.get();
    return m_table;
}

} // namespace rtf

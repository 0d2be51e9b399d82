#include "keptwords.h"

#include <QByteArray>

#include <array>
#include <cstring>
#include <memory>
#include <string_view>

namespace rtf {

namespace {

using K = KeptWord::Kind;

struct Entry
{
    std::string_view name;
    K kind;
    quint8 slot = 0; ///< words of one slot replace each other in a group's kept words; 0: by name
};

// What the editor keeps of the words it does not show, by where they belong. Left out on
// purpose: Word's revision save ids (\insrsid ...); \fcs, which only qualifies the \rtlch or
// \ltrch before it; and the associated fonts of other scripts (\af, \afs, \ab, \ai with \loch,
// \hich, \dbch), which writers repeat around every run and whose text is written in its own
// font anyway.
constexpr Entry entries[] = {
    // document
    {"paperw", K::Document}, {"paperh", K::Document}, {"psz", K::Document}, {"margl", K::Document},
    {"margr", K::Document}, {"margt", K::Document}, {"margb", K::Document}, {"gutter", K::Document},
    {"gutterprl", K::Document}, {"rtlgutter", K::Document}, {"landscape", K::Document},
    {"facingp", K::Document}, {"margmirror", K::Document}, {"twoonone", K::Document},
    {"deftab", K::Document}, {"deflang", K::Document}, {"deflangfe", K::Document},
    {"adeflang", K::Document}, {"widowctrl", K::Document}, {"ftnbj", K::Document},
    {"ftntj", K::Document}, {"ftnrstpg", K::Document}, {"ftnrestart", K::Document},
    {"ftnrstcont", K::Document}, {"aenddoc", K::Document}, {"aendnotes", K::Document},
    {"enddoc", K::Document}, {"endnotes", K::Document}, {"aftnbj", K::Document},
    {"aftntj", K::Document}, {"aftnrstcont", K::Document}, {"aftnrestart", K::Document},
    {"fet", K::Document}, {"viewkind", K::Document}, {"viewscale", K::Document},
    {"viewzk", K::Document}, {"viewbksp", K::Document}, {"hyphauto", K::Document},
    {"hyphcaps", K::Document}, {"hyphconsec", K::Document}, {"hyphhotz", K::Document},
    {"formshade", K::Document}, {"doctemp", K::Document}, {"ltrdoc", K::Document},
    {"rtldoc", K::Document}, {"pgnstart", K::Document}, {"linestart", K::Document},
    {"revprop", K::Document}, {"revbar", K::Document}, {"revisions", K::Document},
    {"themelang", K::Document}, {"themelangfe", K::Document}, {"themelangcs", K::Document},
    {"defformat", K::Document}, {"dghspace", K::Document}, {"dgvspace", K::Document},
    {"dghorigin", K::Document}, {"dgvorigin", K::Document}, {"dghshow", K::Document},
    {"dgvshow", K::Document}, {"dgmargin", K::Document}, {"jexpand", K::Document},
    {"splytwnine", K::Document}, {"ftnlytwnine", K::Document}, {"htmautsp", K::Document},
    {"useltbaln", K::Document}, {"alntblind", K::Document}, {"lytcalctblwd", K::Document},
    {"lyttblrtgr", K::Document}, {"lnbrkrule", K::Document}, {"nobrkwrptbl", K::Document},
    {"snaptogridincell", K::Document}, {"allowfieldendsel", K::Document}, {"wrppunct", K::Document},
    {"asianbrkrule", K::Document}, {"nojkernpunct", K::Document}, {"noxlattoyen", K::Document},
    {"expshrtn", K::Document}, {"noultrlspc", K::Document}, {"dntblnsbdb", K::Document},
    {"nospaceforul", K::Document}, {"horzdoc", K::Document}, {"vertdoc", K::Document},
    {"sprstsp", K::Document}, {"otblrul", K::Document}, {"brkfrm", K::Document},
    {"nolnhtadjtbl", K::Document}, {"notabind", K::Document}, {"wraptrsp", K::Document},
    {"nocolbal", K::Document}, {"nextfile", K::Document}, {"makebackup", K::Document},
    {"truncex", K::Document}, {"bdbfhdr", K::Document}, {"noextrasprl", K::Document},
    {"prcolbl", K::Document}, {"cvmme", K::Document}, {"sprsspbf", K::Document},
    {"transmf", K::Document}, {"swpbdr", K::Document}, {"brdrart", K::Document},
    {"validatexml", K::Document}, {"showplaceholdtext", K::Document}, {"ignoremixedcontent", K::Document},
    {"saveinvalidxml", K::Document}, {"showxmlerrors", K::Document}, {"donotembedsysfont", K::Document},
    {"donotembedlingdata", K::Document}, {"grfdocevents", K::Document}, {"trackmoves", K::Document},
    {"trackformatting", K::Document}, {"stylelock", K::Document}, {"stylelockenforced", K::Document},
    {"readonlyrecommended", K::Document}, {"rsidroot", K::Document}, {"saveprevpict", K::Document},
    {"viewnobound", K::Document}, {"fromtext", K::Document}, {"fromhtml", K::Document},
    {"pgbrdrhead", K::Document}, {"pgbrdrfoot", K::Document}, {"gutterprl", K::Document},

    // section
    {"sectd", K::Section}, {"sbknone", K::Section}, {"sbkcol", K::Section}, {"sbkpage", K::Section},
    {"sbkeven", K::Section}, {"sbkodd", K::Section}, {"cols", K::Section}, {"colsx", K::Section},
    {"colno", K::Section}, {"colsr", K::Section}, {"colw", K::Section}, {"linebetcol", K::Section},
    {"pgwsxn", K::Section}, {"pghsxn", K::Section}, {"marglsxn", K::Section}, {"margrsxn", K::Section},
    {"margtsxn", K::Section}, {"margbsxn", K::Section}, {"guttersxn", K::Section},
    {"lndscpsxn", K::Section}, {"titlepg", K::Section}, {"headery", K::Section},
    {"footery", K::Section}, {"pgnstarts", K::Section}, {"pgncont", K::Section},
    {"pgnrestart", K::Section}, {"pgndec", K::Section}, {"pgnucrm", K::Section},
    {"pgnlcrm", K::Section}, {"pgnucltr", K::Section}, {"pgnlcltr", K::Section},
    {"pgnx", K::Section}, {"pgny", K::Section}, {"linemod", K::Section}, {"linex", K::Section},
    {"linestarts", K::Section}, {"linerestart", K::Section}, {"lineppage", K::Section},
    {"linecont", K::Section}, {"vertalt", K::Section}, {"vertalc", K::Section},
    {"vertalj", K::Section}, {"vertalb", K::Section}, {"endnhere", K::Section},
    {"sectunlocked", K::Section}, {"sectlinegrid", K::Section}, {"sectdefaultcl", K::Section},
    {"sectexpand", K::Section}, {"sectspecifycl", K::Section}, {"sectspecifyl", K::Section},
    {"sectspecifygenN", K::Section}, {"ltrsect", K::Section}, {"rtlsect", K::Section},
    {"stextflow", K::Section}, {"pgbrdropt", K::Section}, {"pgbrdrsnap", K::Section},
    {"sftnbj", K::Section}, {"sftntj", K::Section}, {"sftnrstpg", K::Section},
    {"sftnrestart", K::Section}, {"sftnrstcont", K::Section}, {"sftnstart", K::Section},

    // paragraph
    {"s", K::Paragraph}, {"keep", K::Paragraph}, {"keepn", K::Paragraph},
    {"widctlpar", K::Paragraph, 1}, {"nowidctlpar", K::Paragraph, 1}, {"pagebb", K::Paragraph},
    {"noline", K::Paragraph}, {"outlinelevel", K::Paragraph}, {"hyphpar", K::Paragraph},
    {"sbauto", K::Paragraph}, {"saauto", K::Paragraph}, {"contextualspace", K::Paragraph},
    {"aspalpha", K::Paragraph}, {"aspnum", K::Paragraph}, {"faauto", K::Paragraph, 2},
    {"fahang", K::Paragraph, 2}, {"facenter", K::Paragraph, 2}, {"faroman", K::Paragraph, 2},
    {"favar", K::Paragraph, 2}, {"fafixed", K::Paragraph, 2}, {"adjustright", K::Paragraph},
    {"nosnaplinegrid", K::Paragraph}, {"nooverflow", K::Paragraph}, {"nocwrap", K::Paragraph},
    {"rtlpar", K::Paragraph, 3}, {"ltrpar", K::Paragraph, 3}, {"qd", K::Paragraph},
    {"absw", K::Paragraph}, {"absh", K::Paragraph}, {"phmrg", K::Paragraph, 4},
    {"phpg", K::Paragraph, 4}, {"phcol", K::Paragraph, 4}, {"posx", K::Paragraph, 5},
    {"posnegx", K::Paragraph, 5}, {"posxc", K::Paragraph, 5}, {"posxi", K::Paragraph, 5},
    {"posxo", K::Paragraph, 5}, {"posxl", K::Paragraph, 5}, {"posxr", K::Paragraph, 5},
    {"posy", K::Paragraph, 6}, {"posnegy", K::Paragraph, 6}, {"posyc", K::Paragraph, 6},
    {"posyt", K::Paragraph, 6}, {"posyb", K::Paragraph, 6}, {"posyin", K::Paragraph, 6},
    {"posyout", K::Paragraph, 6}, {"posyil", K::Paragraph, 6}, {"pvmrg", K::Paragraph, 7},
    {"pvpg", K::Paragraph, 7}, {"pvpara", K::Paragraph, 7}, {"dxfrtext", K::Paragraph},
    {"dfrmtxtx", K::Paragraph}, {"dfrmtxty", K::Paragraph}, {"wraparound", K::Paragraph, 8},
    {"wrapthrough", K::Paragraph, 8}, {"wraptight", K::Paragraph, 8}, {"nowrap", K::Paragraph, 8},
    {"wrapdefault", K::Paragraph, 8}, {"absnoovrlp", K::Paragraph}, {"abslock", K::Paragraph},
    {"dropcapli", K::Paragraph}, {"dropcapt", K::Paragraph}, {"frmtxlrtb", K::Paragraph, 9},
    {"frmtxtbrl", K::Paragraph, 9}, {"frmtxbtlr", K::Paragraph, 9}, {"frmtxlrtbv", K::Paragraph, 9},
    {"frmtxtbrlv", K::Paragraph, 9},
    {"shading", K::Paragraph}, {"cbpat", K::Paragraph}, {"cfpat", K::Paragraph},
    {"bghoriz", K::Paragraph, 10}, {"bgvert", K::Paragraph, 10}, {"bgfdiag", K::Paragraph, 10},
    {"bgbdiag", K::Paragraph, 10}, {"bgcross", K::Paragraph, 10}, {"bgdcross", K::Paragraph, 10},
    {"bgdkhoriz", K::Paragraph, 10}, {"bgdkvert", K::Paragraph, 10}, {"bgdkfdiag", K::Paragraph, 10},
    {"bgdkbdiag", K::Paragraph, 10}, {"bgdkcross", K::Paragraph, 10}, {"bgdkdcross", K::Paragraph, 10},
    {"brdrt", K::BorderSide}, {"brdrb", K::BorderSide}, {"brdrl", K::BorderSide},
    {"brdrr", K::BorderSide}, {"brdrbtw", K::BorderSide}, {"brdrbar", K::BorderSide},
    {"box", K::BorderSide},
    {"brdrs", K::Border}, {"brdrth", K::Border}, {"brdrsh", K::Border}, {"brdrdb", K::Border},
    {"brdrdot", K::Border}, {"brdrdash", K::Border}, {"brdrhair", K::Border},
    {"brdrinset", K::Border}, {"brdroutset", K::Border}, {"brdrtriple", K::Border},
    {"brdrtnthsg", K::Border}, {"brdrthtnsg", K::Border}, {"brdrtnthtnsg", K::Border},
    {"brdrtnthmg", K::Border}, {"brdrthtnmg", K::Border}, {"brdrtnthtnmg", K::Border},
    {"brdrtnthlg", K::Border}, {"brdrthtnlg", K::Border}, {"brdrtnthtnlg", K::Border},
    {"brdrwavy", K::Border}, {"brdrwavydb", K::Border}, {"brdrdashsm", K::Border},
    {"brdrdashd", K::Border}, {"brdrdashdd", K::Border}, {"brdrdashdotstr", K::Border},
    {"brdremboss", K::Border}, {"brdrengrave", K::Border}, {"brdrframe", K::Border},
    {"brdrnone", K::Border}, {"brdrnil", K::Border}, {"brdrtbl", K::Border}, {"brdrw", K::Border},
    {"brdrcf", K::Border}, {"brsp", K::Border},
    {"clbrdrt", K::BorderElsewhere}, {"clbrdrb", K::BorderElsewhere}, {"clbrdrl", K::BorderElsewhere},
    {"clbrdrr", K::BorderElsewhere}, {"trbrdrt", K::BorderElsewhere}, {"trbrdrb", K::BorderElsewhere},
    {"trbrdrl", K::BorderElsewhere}, {"trbrdrr", K::BorderElsewhere}, {"trbrdrh", K::BorderElsewhere},
    {"trbrdrv", K::BorderElsewhere}, {"chbrdr", K::BorderElsewhere}, {"pgbrdrt", K::BorderElsewhere},
    {"pgbrdrb", K::BorderElsewhere}, {"pgbrdrl", K::BorderElsewhere}, {"pgbrdrr", K::BorderElsewhere},
    {"cldglu", K::BorderElsewhere}, {"cldgll", K::BorderElsewhere},

    // character
    {"cs", K::Character}, {"caps", K::Character}, {"scaps", K::Character},
    {"expnd", K::Character, 11}, {"expndtw", K::Character, 11}, {"charscalex", K::Character},
    {"lang", K::Character}, {"langfe", K::Character}, {"langnp", K::Character},
    {"langfenp", K::Character}, {"alang", K::Character}, {"noproof", K::Character},
    {"ulc", K::Character}, {"outl", K::Character}, {"shad", K::Character}, {"embo", K::Character, 12},
    {"impr", K::Character, 12}, {"kerning", K::Character}, {"chshdng", K::Character},
    {"chcfpat", K::Character}, {"chbghoriz", K::Character, 13}, {"chbgvert", K::Character, 13},
    {"chbgfdiag", K::Character, 13}, {"chbgbdiag", K::Character, 13}, {"chbgcross", K::Character, 13},
    {"chbgdcross", K::Character, 13}, {"rtlch", K::Character, 14}, {"ltrch", K::Character, 14},
    {"webhidden", K::Character}, {"accnone", K::Character, 16}, {"accdot", K::Character, 16},
    {"acccomma", K::Character, 16}, {"acccircle", K::Character, 16}, {"accunderdot", K::Character, 16},
    {"deleted", K::Character}, {"revised", K::Character}, {"crauth", K::Character},
    {"crdate", K::Character}, {"revauth", K::Character}, {"revdttm", K::Character},
    {"revauthdel", K::Character}, {"revdttmdel", K::Character}, {"charscaley", K::Character},
    {"fittext", K::Character}, {"horzvert", K::Character}, {"twoinone", K::Character},
    {"animtext", K::Character}, {"cgrid", K::Character}, {"g", K::Character}, {"gcw", K::Character},
    {"gridtbl", K::Character}, {"striked", K::DoubleStrike},

    // at a place in the text
    {"chatn", K::Anchored}, {"chpgn", K::Anchored}, {"chdate", K::Anchored}, {"chdpl", K::Anchored},
    {"chdpa", K::Anchored}, {"chtime", K::Anchored}, {"sectnum", K::Anchored},
};

struct Index
{
    static constexpr std::size_t Size = 2048;
    struct Slot
    {
        std::string_view name;
        KeptWord word;
    };
    std::array<Slot, Size> cells{};

    static std::size_t hash(std::string_view s)
    {
        std::size_t h = 1469598103934665603ull;
        for (char c : s)
            h = (h ^ quint8(c)) * 1099511628211ull;
        return h;
    }

    Index()
    {
        for (const Entry &e : entries) {
            std::size_t h = hash(e.name) & (Size - 1);
            while (!cells[h].name.empty() && cells[h].name != e.name)
                h = (h + 1) & (Size - 1);
            cells[h] = {e.name, {e.kind, e.slot}};
        }
        const auto kinds = underlineKinds();
        for (std::size_t i = 1; i < kinds.size(); ++i) {
            const std::string_view name(kinds[i].word);
            std::size_t h = hash(name) & (Size - 1);
            while (!cells[h].name.empty() && cells[h].name != name)
                h = (h + 1) & (Size - 1);
            cells[h] = {name, {K::Underline, quint8(i)}};
        }
    }

    const KeptWord *find(QByteArrayView name) const
    {
        const std::string_view key(name.data(), std::size_t(name.size()));
        for (std::size_t h = hash(key) & (Size - 1);; h = (h + 1) & (Size - 1)) {
            if (cells[h].name.empty())
                return nullptr;
            if (cells[h].name == key)
                return &cells[h].word;
        }
    }
};

const Index &index()
{
    static const Index i;
    return i;
}

} // namespace

const KeptWord *findKeptWord(QByteArrayView name)
{
    return index().find(name);
}

bool isDocumentDestination(QByteArrayView name)
{
    static constexpr std::string_view names[] = {
        "info", "stylesheet", "listtable", "listoverridetable", "revtbl", "rsidtbl", "filetbl",
        "xmlnstbl", "themedata", "colorschememapping", "latentstyles", "datastore", "mmathPr",
        "pgdsctbl", "docvar", "userprops", "wgrffmtfilter", "defchp", "defpap", "protusertbl",
        "passwordhash", "background", "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn",
        "fchars", "lchars", "listpicture", "expandedcolortbl", "template", "docfmt", "ud",
        "keycode", "windowcaption", "writereservation", "writereservhash", "fontemb", "pnseclvl",
        "mhtmltag", "htmltag", "lsdlockedexcept", "formfldtype",
    };
    const std::string_view key(name.data(), std::size_t(name.size()));
    for (std::string_view n : names)
        if (n == key)
            return true;
    return false;
}

bool isKeptDestination(QByteArrayView name)
{
    // The generator is ours to name; the rest stand for what the document shows in another way:
    // a picture's older rendering, an embedded object whose result is shown, and the text of
    // nested tables again for readers without them (the writer writes it anew).
    static constexpr std::string_view names[] = {"generator", "nonshppict", "objdata", "objclass", "objname",
                                                 "objtime", "oleclsid", "objalias", "objsect", "nonesttables"};
    const std::string_view key(name.data(), std::size_t(name.size()));
    for (std::string_view n : names)
        if (n == key)
            return false;
    return true;
}

bool isSectionDestination(QByteArrayView name)
{
    static constexpr std::string_view names[] = {"header", "headerl", "headerr", "headerf",
                                                 "footer", "footerl", "footerr", "footerf"};
    const std::string_view key(name.data(), std::size_t(name.size()));
    for (std::string_view n : names)
        if (n == key)
            return true;
    return false;
}

std::shared_ptr<const QByteArray> withKeptWord(Interned<QByteArray> &interned, const std::shared_ptr<const QByteArray> &words,
                                               QByteArrayView token, QByteArrayView name, quint8 slot, bool replace,
                                               bool *added)
{
    constexpr qsizetype MaxKept = 1024; // words of one paragraph or run; more are dropped
    QByteArray out;
    if (words && replace) {
        // Nearly always the word is there already, as it is: an earlier one of its name or slot
        // was replaced when it came, so nothing changes. Found without making anything.
        for (qsizetype at = words->indexOf(token); at >= 0; at = words->indexOf(token, at + 1)) {
            const qsizetype end = at + token.size();
            if (end == words->size() || words->at(end) == '\\')
                return words;
        }
    }
    if (words) {
        if (replace) {
            // The same word, or one of its slot, gives way to the new one.
            const char *p = words->constData();
            const char *const end = p + words->size();
            while (p < end) {
                const char *start = p++;
                while (p < end && *p != '\\')
                    ++p;
                const QByteArrayView old(start, p - start);
                qsizetype n = 1;
                while (n < old.size() && ((old[n] >= 'a' && old[n] <= 'z') || (old[n] >= 'A' && old[n] <= 'Z')))
                    ++n;
                const QByteArrayView oldName = old.sliced(1, n - 1);
                bool same = oldName == name;
                if (!same && slot) {
                    const KeptWord *k = findKeptWord(oldName);
                    same = k && k->slot == slot;
                }
                if (same && old == token)
                    return words; // nothing changes
                if (!same)
                    out.append(old);
            }
        } else {
            out = *words;
        }
    }
    if (out.size() + token.size() > MaxKept)
        return words;
    out.append(token);
    return interned.intern(std::move(out), added);
}

} // namespace rtf

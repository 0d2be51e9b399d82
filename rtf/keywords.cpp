#include "keywords.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace rtf {

namespace {

using F = Family;
using K = KeywordKind;
using D = Destination;

constexpr quint8 kw(Kw k) { return quint8(k); }
constexpr quint8 dest(D d) { return quint8(d); }

// Sorted by name (byte order).
constexpr Keyword table[] = {
    {"aftncn", F::Destination, K::Dest, dest(D::Skip), 0},
    {"aftnnalc", F::Notes, K::Flag, kw(Kw::EndnoteAlphaLower), 0},
    {"aftnnar", F::Notes, K::Flag, kw(Kw::EndnoteArabic), 0},
    {"aftnnauc", F::Notes, K::Flag, kw(Kw::EndnoteAlphaUpper), 0},
    {"aftnnchi", F::Notes, K::Flag, kw(Kw::EndnoteChicago), 0},
    {"aftnnrlc", F::Notes, K::Flag, kw(Kw::EndnoteRomanLower), 0},
    {"aftnnruc", F::Notes, K::Flag, kw(Kw::EndnoteRomanUpper), 0},
    {"aftnsep", F::Destination, K::Dest, dest(D::Skip), 0},
    {"aftnsepc", F::Destination, K::Dest, dest(D::Skip), 0},
    {"aftnstart", F::Notes, K::Value, kw(Kw::EndnoteStart), 1},
    {"annotation", F::Destination, K::Dest, dest(D::Skip), 0},
    {"ansi", F::Document, K::Flag, kw(Kw::Ansi), 0},
    {"ansicpg", F::Document, K::Value, kw(Kw::AnsiCpg), 0},
    {"atnauthor", F::Destination, K::Dest, dest(D::Skip), 0},
    {"atndate", F::Destination, K::Dest, dest(D::Skip), 0},
    {"atnid", F::Destination, K::Dest, dest(D::Skip), 0},
    {"atnref", F::Destination, K::Dest, dest(D::Skip), 0},
    {"atrfend", F::Destination, K::Dest, dest(D::Skip), 0},
    {"atrfstart", F::Destination, K::Dest, dest(D::Skip), 0},
    {"author", F::Destination, K::Dest, dest(D::Skip), 0},
    {"b", F::Character, K::Toggle, kw(Kw::Bold), 1},
    {"background", F::Destination, K::Dest, dest(D::Skip), 0},
    {"bin", F::Document, K::Value, kw(Kw::Bin), 0},
    {"bkmkend", F::Destination, K::Dest, dest(D::Skip), 0},
    {"bkmkstart", F::Destination, K::Dest, dest(D::Skip), 0},
    {"blipuid", F::Destination, K::Dest, dest(D::Skip), 0},
    {"blue", F::ColorTable, K::Value, kw(Kw::Blue), 0},
    {"box", F::Table, K::Flag, kw(Kw::OtherBorder), 0},
    {"brdrb", F::Table, K::Flag, kw(Kw::OtherBorder), 0},
    {"brdrbar", F::Table, K::Flag, kw(Kw::OtherBorder), 0},
    {"brdrbtw", F::Table, K::Flag, kw(Kw::OtherBorder), 0},
    {"brdrcf", F::Table, K::Value, kw(Kw::BorderColor), 0},
    {"brdrdash", F::Table, K::Flag, kw(Kw::BorderDashed), 0},
    {"brdrdashsm", F::Table, K::Flag, kw(Kw::BorderDashed), 0},
    {"brdrdb", F::Table, K::Flag, kw(Kw::BorderDouble), 0},
    {"brdrdot", F::Table, K::Flag, kw(Kw::BorderDotted), 0},
    {"brdrl", F::Table, K::Flag, kw(Kw::OtherBorder), 0},
    {"brdrnil", F::Table, K::Flag, kw(Kw::BorderNone), 0},
    {"brdrnone", F::Table, K::Flag, kw(Kw::BorderNone), 0},
    {"brdrr", F::Table, K::Flag, kw(Kw::OtherBorder), 0},
    {"brdrs", F::Table, K::Flag, kw(Kw::BorderSingle), 0},
    {"brdrsh", F::Table, K::Flag, kw(Kw::BorderSingle), 0},
    {"brdrt", F::Table, K::Flag, kw(Kw::OtherBorder), 0},
    {"brdrth", F::Table, K::Flag, kw(Kw::BorderThick), 0},
    {"brdrtriple", F::Table, K::Flag, kw(Kw::BorderDouble), 0},
    {"brdrw", F::Table, K::Value, kw(Kw::BorderWidth), 0},
    {"bullet", F::Text, K::Char, 0, 0x2022},
    {"buptim", F::Destination, K::Dest, dest(D::Skip), 0},
    {"cb", F::Character, K::Value, kw(Kw::BackColor), 0},
    {"cell", F::Table, K::Flag, kw(Kw::Cell), 0},
    {"cellx", F::Table, K::Value, kw(Kw::CellX), 0},
    {"cf", F::Character, K::Value, kw(Kw::ForeColor), 0},
    {"chcbpat", F::Character, K::Value, kw(Kw::BackColor), 0},
    {"chftn", F::Notes, K::Flag, kw(Kw::Chftn), 0},
    {"clbrdrb", F::Table, K::Flag, kw(Kw::CellBorderBottom), 0},
    {"clbrdrl", F::Table, K::Flag, kw(Kw::CellBorderLeft), 0},
    {"clbrdrr", F::Table, K::Flag, kw(Kw::CellBorderRight), 0},
    {"clbrdrt", F::Table, K::Flag, kw(Kw::CellBorderTop), 0},
    {"clcbpat", F::Table, K::Value, kw(Kw::CellShading), 0},
    {"clmgf", F::Table, K::Flag, kw(Kw::CellMergeFirst), 0},
    {"clmrg", F::Table, K::Flag, kw(Kw::CellMerged), 0},
    {"clvertalb", F::Table, K::Flag, kw(Kw::CellAlignBottom), 0},
    {"clvertalc", F::Table, K::Flag, kw(Kw::CellAlignMiddle), 0},
    {"clvertalt", F::Table, K::Flag, kw(Kw::CellAlignTop), 0},
    {"clvmgf", F::Table, K::Flag, kw(Kw::CellVMergeFirst), 0},
    {"clvmrg", F::Table, K::Flag, kw(Kw::CellVMerged), 0},
    {"colorschememapping", F::Destination, K::Dest, dest(D::Skip), 0},
    {"colortbl", F::Destination, K::Dest, dest(D::ColorTable), 0},
    {"column", F::Text, K::Flag, kw(Kw::Column), 0},
    {"comment", F::Destination, K::Dest, dest(D::Skip), 0},
    {"company", F::Destination, K::Dest, dest(D::Skip), 0},
    {"cpg", F::FontTable, K::Value, kw(Kw::FontCpg), 0},
    {"creatim", F::Destination, K::Dest, dest(D::Skip), 0},
    {"datafield", F::Destination, K::Dest, dest(D::Skip), 0},
    {"datastore", F::Destination, K::Dest, dest(D::Skip), 0},
    {"deff", F::Document, K::Value, kw(Kw::Deff), 0},
    {"dibitmap", F::Picture, K::Flag, kw(Kw::PictureKind), 0},
    {"dn", F::Character, K::Value, kw(Kw::Down), 6},
    {"do", F::Destination, K::Dest, dest(D::Skip), 0},
    {"doccomm", F::Destination, K::Dest, dest(D::Skip), 0},
    {"docvar", F::Destination, K::Dest, dest(D::Skip), 0},
    {"emdash", F::Text, K::Char, 0, 0x2014},
    {"emfblip", F::Picture, K::Flag, kw(Kw::PictureKind), 0},
    {"emspace", F::Text, K::Char, 0, 0x2003},
    {"endash", F::Text, K::Char, 0, 0x2013},
    {"enspace", F::Text, K::Char, 0, 0x2002},
    {"expandedcolortbl", F::Destination, K::Dest, dest(D::Skip), 0},
    {"f", F::FontTable, K::Value, kw(Kw::Font), 0},
    {"falt", F::Destination, K::Dest, dest(D::FontAlt), 0},
    {"fbidi", F::FontTable, K::Flag, kw(Kw::FontFamily), 7},
    {"fchars", F::Destination, K::Dest, dest(D::Skip), 0},
    {"fcharset", F::FontTable, K::Value, kw(Kw::FontCharset), 0},
    {"fdecor", F::FontTable, K::Flag, kw(Kw::FontFamily), 5},
    {"fi", F::Paragraph, K::Value, kw(Kw::FirstIndent), 0},
    {"field", F::Destination, K::Dest, dest(D::Field), 0},
    {"filetbl", F::Destination, K::Dest, dest(D::Skip), 0},
    {"flddirty", F::Field, K::Flag, kw(Kw::FieldDirty), 0},
    {"fldedit", F::Field, K::Flag, kw(Kw::FieldEdit), 0},
    {"fldinst", F::Destination, K::Dest, dest(D::FieldInstruction), 0},
    {"fldlock", F::Field, K::Flag, kw(Kw::FieldLock), 0},
    {"fldpriv", F::Field, K::Flag, kw(Kw::FieldPrivate), 0},
    {"fldrslt", F::Destination, K::Dest, dest(D::FieldResult), 0},
    {"fldtype", F::Destination, K::Dest, dest(D::Skip), 0},
    {"fmodern", F::FontTable, K::Flag, kw(Kw::FontFamily), 3},
    {"fname", F::Destination, K::Dest, dest(D::Skip), 0},
    {"fnil", F::FontTable, K::Flag, kw(Kw::FontFamily), 0},
    {"fonttbl", F::Destination, K::Dest, dest(D::FontTable), 0},
    {"footer", F::Destination, K::Dest, dest(D::Skip), 0},
    {"footerf", F::Destination, K::Dest, dest(D::Skip), 0},
    {"footerl", F::Destination, K::Dest, dest(D::Skip), 0},
    {"footerr", F::Destination, K::Dest, dest(D::Skip), 0},
    {"footnote", F::Destination, K::Dest, dest(D::Skip), 0},
    {"formfield", F::Destination, K::Dest, dest(D::Skip), 0},
    {"fprq", F::FontTable, K::Value, kw(Kw::FontPitch), 0},
    {"froman", F::FontTable, K::Flag, kw(Kw::FontFamily), 1},
    {"fs", F::Character, K::Value, kw(Kw::FontSize), 24},
    {"fscript", F::FontTable, K::Flag, kw(Kw::FontFamily), 4},
    {"fswiss", F::FontTable, K::Flag, kw(Kw::FontFamily), 2},
    {"ftech", F::FontTable, K::Flag, kw(Kw::FontFamily), 6},
    {"ftncn", F::Destination, K::Dest, dest(D::Skip), 0},
    {"ftnnalc", F::Notes, K::Flag, kw(Kw::FootnoteAlphaLower), 0},
    {"ftnnar", F::Notes, K::Flag, kw(Kw::FootnoteArabic), 0},
    {"ftnnauc", F::Notes, K::Flag, kw(Kw::FootnoteAlphaUpper), 0},
    {"ftnnchi", F::Notes, K::Flag, kw(Kw::FootnoteChicago), 0},
    {"ftnnrlc", F::Notes, K::Flag, kw(Kw::FootnoteRomanLower), 0},
    {"ftnnruc", F::Notes, K::Flag, kw(Kw::FootnoteRomanUpper), 0},
    {"ftnsep", F::Destination, K::Dest, dest(D::Skip), 0},
    {"ftnsepc", F::Destination, K::Dest, dest(D::Skip), 0},
    {"ftnstart", F::Notes, K::Value, kw(Kw::FootnoteStart), 1},
    {"generator", F::Destination, K::Dest, dest(D::Skip), 0},
    {"green", F::ColorTable, K::Value, kw(Kw::Green), 0},
    {"header", F::Destination, K::Dest, dest(D::Skip), 0},
    {"headerf", F::Destination, K::Dest, dest(D::Skip), 0},
    {"headerl", F::Destination, K::Dest, dest(D::Skip), 0},
    {"headerr", F::Destination, K::Dest, dest(D::Skip), 0},
    {"highlight", F::Character, K::Value, kw(Kw::BackColor), 0},
    {"hlinkbase", F::Destination, K::Dest, dest(D::Skip), 0},
    {"i", F::Character, K::Toggle, kw(Kw::Italic), 1},
    {"ilvl", F::Paragraph, K::Value, kw(Kw::ListLevelNumber), 0},
    {"info", F::Destination, K::Dest, dest(D::Skip), 0},
    {"intbl", F::Paragraph, K::Flag, kw(Kw::InTable), 0},
    {"itap", F::Paragraph, K::Value, kw(Kw::NestLevel), 1},
    {"jpegblip", F::Picture, K::Flag, kw(Kw::PictureKind), 0},
    {"keycode", F::Destination, K::Dest, dest(D::Skip), 0},
    {"keywords", F::Destination, K::Dest, dest(D::Skip), 0},
    {"latentstyles", F::Destination, K::Dest, dest(D::Skip), 0},
    {"lchars", F::Destination, K::Dest, dest(D::Skip), 0},
    {"ldblquote", F::Text, K::Char, 0, 0x201C},
    {"levelnfc", F::List, K::Value, kw(Kw::LevelNfc), 0},
    {"levelnfcn", F::List, K::Value, kw(Kw::LevelNfc), 0},
    {"levelnorestart", F::List, K::Toggle, kw(Kw::LevelNoRestart), 1},
    {"levelnumbers", F::Destination, K::Dest, dest(D::Skip), 0},
    {"levelstartat", F::List, K::Value, kw(Kw::LevelStart), 1},
    {"leveltext", F::Destination, K::Dest, dest(D::LevelText), 0},
    {"li", F::Paragraph, K::Value, kw(Kw::LeftIndent), 0},
    {"lin", F::Paragraph, K::Value, kw(Kw::LeftIndent), 0},
    {"line", F::Text, K::Flag, kw(Kw::Line), 0},
    {"list", F::Destination, K::Dest, dest(D::ListTable), 0},
    {"listid", F::List, K::Value, kw(Kw::ListId), 0},
    {"listlevel", F::Destination, K::Dest, dest(D::ListLevel), 0},
    {"listname", F::Destination, K::Dest, dest(D::Skip), 0},
    {"listoverride", F::Destination, K::Dest, dest(D::ListTable), 0},
    {"listoverridetable", F::Destination, K::Dest, dest(D::ListTable), 0},
    {"listpicture", F::Destination, K::Dest, dest(D::Skip), 0},
    {"listtable", F::Destination, K::Dest, dest(D::ListTable), 0},
    {"listtext", F::Destination, K::Dest, dest(D::ListText), 0},
    {"lquote", F::Text, K::Char, 0, 0x2018},
    {"ls", F::List, K::Value, kw(Kw::ListOverride), 0},
    {"ltrmark", F::Text, K::Char, 0, 0x200E},
    {"mac", F::Document, K::Flag, kw(Kw::Mac), 0},
    {"macpict", F::Picture, K::Flag, kw(Kw::PictureKind), 0},
    {"mmathPr", F::Destination, K::Dest, dest(D::Skip), 0},
    {"nestcell", F::Table, K::Flag, kw(Kw::NestCell), 0},
    {"nestrow", F::Table, K::Flag, kw(Kw::NestRow), 0},
    {"nesttableprops", F::Destination, K::Dest, dest(D::NestTableProps), 0},
    {"nonesttables", F::Destination, K::Dest, dest(D::Skip), 0},
    {"nonshppict", F::Destination, K::Dest, dest(D::Skip), 0},
    {"nosupersub", F::Character, K::Flag, kw(Kw::NoSuperSub), 0},
    {"objalias", F::Destination, K::Dest, dest(D::Skip), 0},
    {"objclass", F::Destination, K::Dest, dest(D::Skip), 0},
    {"objdata", F::Destination, K::Dest, dest(D::Skip), 0},
    {"object", F::Destination, K::Dest, dest(D::Transparent), 0},
    {"objname", F::Destination, K::Dest, dest(D::Skip), 0},
    {"objsect", F::Destination, K::Dest, dest(D::Skip), 0},
    {"objtime", F::Destination, K::Dest, dest(D::Skip), 0},
    {"operator", F::Destination, K::Dest, dest(D::Skip), 0},
    {"page", F::Text, K::Flag, kw(Kw::Page), 0},
    {"pagebb", F::Paragraph, K::Toggle, kw(Kw::PageBreakBefore), 1},
    {"panose", F::Destination, K::Dest, dest(D::Skip), 0},
    {"par", F::Text, K::Flag, kw(Kw::Par), 0},
    {"pard", F::Paragraph, K::Flag, kw(Kw::Pard), 0},
    {"passwordhash", F::Destination, K::Dest, dest(D::Skip), 0},
    {"pc", F::Document, K::Flag, kw(Kw::Pc), 0},
    {"pca", F::Document, K::Flag, kw(Kw::Pca), 0},
    {"pgdsc", F::Destination, K::Dest, dest(D::Skip), 0},
    {"pgdsctbl", F::Destination, K::Dest, dest(D::Skip), 0},
    {"piccropb", F::Picture, K::Value, kw(Kw::PictureCropBottom), 0},
    {"piccropl", F::Picture, K::Value, kw(Kw::PictureCropLeft), 0},
    {"piccropr", F::Picture, K::Value, kw(Kw::PictureCropRight), 0},
    {"piccropt", F::Picture, K::Value, kw(Kw::PictureCropTop), 0},
    {"pich", F::Picture, K::Value, kw(Kw::PictureHeight), 0},
    {"pichgoal", F::Picture, K::Value, kw(Kw::PictureGoalHeight), 0},
    {"picprop", F::Destination, K::Dest, dest(D::Skip), 0},
    {"picscalex", F::Picture, K::Value, kw(Kw::PictureScaleX), 100},
    {"picscaley", F::Picture, K::Value, kw(Kw::PictureScaleY), 100},
    {"pict", F::Destination, K::Dest, dest(D::Picture), 0},
    {"picw", F::Picture, K::Value, kw(Kw::PictureWidth), 0},
    {"picwgoal", F::Picture, K::Value, kw(Kw::PictureGoalWidth), 0},
    {"plain", F::Character, K::Flag, kw(Kw::Plain), 0},
    {"pmmetafile", F::Picture, K::Flag, kw(Kw::PictureKind), 0},
    {"pn", F::Destination, K::Dest, dest(D::Pn), 0},
    {"pndec", F::List, K::Flag, kw(Kw::PnDecimal), 0},
    {"pnf", F::List, K::Value, kw(Kw::PnFont), 0},
    {"pngblip", F::Picture, K::Flag, kw(Kw::PictureKind), 0},
    {"pnlcltr", F::List, K::Flag, kw(Kw::PnLowerLetter), 0},
    {"pnlcrm", F::List, K::Flag, kw(Kw::PnLowerRoman), 0},
    {"pnlvl", F::List, K::Value, kw(Kw::PnLevel), 1},
    {"pnlvlblt", F::List, K::Flag, kw(Kw::PnBullet), 0},
    {"pnlvlbody", F::List, K::Flag, kw(Kw::PnBody), 0},
    {"pnseclvl", F::Destination, K::Dest, dest(D::Skip), 0},
    {"pnstart", F::List, K::Value, kw(Kw::PnStart), 1},
    {"pntext", F::Destination, K::Dest, dest(D::ListText), 0},
    {"pntxta", F::Destination, K::Dest, dest(D::PnText), 0},
    {"pntxtb", F::Destination, K::Dest, dest(D::PnTextBefore), 0},
    {"pnucltr", F::List, K::Flag, kw(Kw::PnUpperLetter), 0},
    {"pnucrm", F::List, K::Flag, kw(Kw::PnUpperRoman), 0},
    {"printim", F::Destination, K::Dest, dest(D::Skip), 0},
    {"private", F::Destination, K::Dest, dest(D::Skip), 0},
    {"qc", F::Paragraph, K::Flag, kw(Kw::AlignCenter), 0},
    {"qd", F::Paragraph, K::Flag, kw(Kw::AlignJustify), 0},
    {"qj", F::Paragraph, K::Flag, kw(Kw::AlignJustify), 0},
    {"ql", F::Paragraph, K::Flag, kw(Kw::AlignLeft), 0},
    {"qmspace", F::Text, K::Char, 0, 0x2005},
    {"qr", F::Paragraph, K::Flag, kw(Kw::AlignRight), 0},
    {"rdblquote", F::Text, K::Char, 0, 0x201D},
    {"red", F::ColorTable, K::Value, kw(Kw::Red), 0},
    {"result", F::Destination, K::Dest, dest(D::Transparent), 0},
    {"revtbl", F::Destination, K::Dest, dest(D::Skip), 0},
    {"revtim", F::Destination, K::Dest, dest(D::Skip), 0},
    {"ri", F::Paragraph, K::Value, kw(Kw::RightIndent), 0},
    {"rin", F::Paragraph, K::Value, kw(Kw::RightIndent), 0},
    {"row", F::Table, K::Flag, kw(Kw::Row), 0},
    {"rquote", F::Text, K::Char, 0, 0x2019},
    {"rsidtbl", F::Destination, K::Dest, dest(D::Skip), 0},
    {"rtlmark", F::Text, K::Char, 0, 0x200F},
    {"sa", F::Paragraph, K::Value, kw(Kw::SpaceAfter), 0},
    {"sb", F::Paragraph, K::Value, kw(Kw::SpaceBefore), 0},
    {"sect", F::Text, K::Flag, kw(Kw::Sect), 0},
    {"shp", F::Destination, K::Dest, dest(D::Shape), 0},
    {"shpgrp", F::Destination, K::Dest, dest(D::Shape), 0},
    {"shpinst", F::Destination, K::Dest, dest(D::ShapeInstance), 0},
    {"shppict", F::Destination, K::Dest, dest(D::Transparent), 0},
    {"shprslt", F::Destination, K::Dest, dest(D::ShapeResult), 0},
    {"shptxt", F::Destination, K::Dest, dest(D::ShapeText), 0},
    {"sl", F::Paragraph, K::Value, kw(Kw::LineSpacing), 0},
    {"slmult", F::Paragraph, K::Value, kw(Kw::LineMultiple), 0},
    {"sn", F::Destination, K::Dest, dest(D::ShapeName), 0},
    {"sp", F::Destination, K::Dest, dest(D::ShapeProperty), 0},
    {"strike", F::Character, K::Toggle, kw(Kw::Strike), 1},
    {"striked", F::Character, K::Toggle, kw(Kw::StrikeDouble), 1},
    {"stylesheet", F::Destination, K::Dest, dest(D::Skip), 0},
    {"sub", F::Character, K::Flag, kw(Kw::Sub), 0},
    {"subject", F::Destination, K::Dest, dest(D::Skip), 0},
    {"super", F::Character, K::Flag, kw(Kw::Super), 0},
    {"sv", F::Destination, K::Dest, dest(D::ShapeValue), 0},
    {"tab", F::Text, K::Flag, kw(Kw::Tab), 0},
    {"tb", F::Paragraph, K::Value, kw(Kw::BarTab), 0},
    {"tc", F::Destination, K::Dest, dest(D::Skip), 0},
    {"tcn", F::Destination, K::Dest, dest(D::Skip), 0},
    {"template", F::Destination, K::Dest, dest(D::Skip), 0},
    {"themedata", F::Destination, K::Dest, dest(D::Skip), 0},
    {"title", F::Destination, K::Dest, dest(D::Skip), 0},
    {"tldot", F::Paragraph, K::Flag, kw(Kw::LeaderDot), 0},
    {"tleq", F::Paragraph, K::Flag, kw(Kw::LeaderEqual), 0},
    {"tlhyph", F::Paragraph, K::Flag, kw(Kw::LeaderHyphen), 0},
    {"tlmdot", F::Paragraph, K::Flag, kw(Kw::LeaderMiddleDot), 0},
    {"tlth", F::Paragraph, K::Flag, kw(Kw::LeaderThick), 0},
    {"tlul", F::Paragraph, K::Flag, kw(Kw::LeaderUnderline), 0},
    {"tqc", F::Paragraph, K::Flag, kw(Kw::TabCenter), 0},
    {"tqdec", F::Paragraph, K::Flag, kw(Kw::TabDecimal), 0},
    {"tqr", F::Paragraph, K::Flag, kw(Kw::TabRight), 0},
    {"trbrdrb", F::Table, K::Flag, kw(Kw::OtherBorder), 0},
    {"trbrdrh", F::Table, K::Flag, kw(Kw::OtherBorder), 0},
    {"trbrdrl", F::Table, K::Flag, kw(Kw::OtherBorder), 0},
    {"trbrdrr", F::Table, K::Flag, kw(Kw::OtherBorder), 0},
    {"trbrdrt", F::Table, K::Flag, kw(Kw::OtherBorder), 0},
    {"trbrdrv", F::Table, K::Flag, kw(Kw::OtherBorder), 0},
    {"trgaph", F::Table, K::Value, kw(Kw::RowGap), 0},
    {"trhdr", F::Table, K::Toggle, kw(Kw::RowHeader), 1},
    {"trleft", F::Table, K::Value, kw(Kw::RowLeft), 0},
    {"trowd", F::Table, K::Flag, kw(Kw::RowDefaults), 0},
    {"trqc", F::Table, K::Flag, kw(Kw::RowAlignCenter), 0},
    {"trql", F::Table, K::Flag, kw(Kw::RowAlignLeft), 0},
    {"trqr", F::Table, K::Flag, kw(Kw::RowAlignRight), 0},
    {"tx", F::Paragraph, K::Value, kw(Kw::TabStop), 0},
    {"txe", F::Destination, K::Dest, dest(D::Skip), 0},
    {"u", F::Document, K::Value, kw(Kw::U), 0},
    {"uc", F::Document, K::Value, kw(Kw::Uc), 1},
    {"ud", F::Destination, K::Dest, dest(D::Ud), 0},
    {"ul", F::Character, K::Toggle, kw(Kw::Underline), 1},
    {"ulc", F::Character, K::Value, kw(Kw::None), 0},
    {"uld", F::Character, K::Toggle, kw(Kw::UnderlineDotted), 1},
    {"uldash", F::Character, K::Toggle, kw(Kw::UnderlineDash), 1},
    {"uldashd", F::Character, K::Toggle, kw(Kw::UnderlineDash), 1},
    {"uldashdd", F::Character, K::Toggle, kw(Kw::UnderlineDash), 1},
    {"uldb", F::Character, K::Toggle, kw(Kw::UnderlineDouble), 1},
    {"ulhwave", F::Character, K::Toggle, kw(Kw::UnderlineWave), 1},
    {"ulldash", F::Character, K::Toggle, kw(Kw::UnderlineDash), 1},
    {"ulnone", F::Character, K::Flag, kw(Kw::UnderlineNone), 0},
    {"ulth", F::Character, K::Toggle, kw(Kw::Underline), 1},
    {"ulthd", F::Character, K::Toggle, kw(Kw::UnderlineDotted), 1},
    {"ulthdash", F::Character, K::Toggle, kw(Kw::UnderlineDash), 1},
    {"ulthdashd", F::Character, K::Toggle, kw(Kw::UnderlineDash), 1},
    {"ulthdashdd", F::Character, K::Toggle, kw(Kw::UnderlineDash), 1},
    {"ulthldash", F::Character, K::Toggle, kw(Kw::UnderlineDash), 1},
    {"ululdbwave", F::Character, K::Toggle, kw(Kw::UnderlineWave), 1},
    {"ulw", F::Character, K::Toggle, kw(Kw::UnderlineWord), 1},
    {"ulwave", F::Character, K::Toggle, kw(Kw::UnderlineWave), 1},
    {"up", F::Character, K::Value, kw(Kw::Up), 6},
    {"upr", F::Destination, K::Dest, dest(D::Upr), 0},
    {"userprops", F::Destination, K::Dest, dest(D::Skip), 0},
    {"v", F::Character, K::Toggle, kw(Kw::Hidden), 1},
    {"wbitmap", F::Picture, K::Flag, kw(Kw::PictureKind), 0},
    {"wgrffmtfilter", F::Destination, K::Dest, dest(D::Skip), 0},
    {"wmetafile", F::Picture, K::Flag, kw(Kw::PictureKind), 0},
    {"xe", F::Destination, K::Dest, dest(D::Skip), 0},
    {"xmlnstbl", F::Destination, K::Dest, dest(D::Skip), 0},
    {"zwj", F::Text, K::Char, 0, 0x200D},
    {"zwnj", F::Text, K::Char, 0, 0x200C},
};

constexpr bool sorted()
{
    for (std::size_t i = 1; i < std::size(table); ++i)
        if (!(table[i - 1].name < table[i].name))
            return false;
    return true;
}
static_assert(sorted(), "the keyword table is kept sorted, so that a name is listed once");

// The main loop hands a word to its family's handler without looking at anything else, so each
// family takes only the kinds its handler deals with, and a word's meaning (its Kw) belongs to
// one family wherever it is listed.
constexpr bool familiesFitKinds()
{
    for (const Keyword &k : table) {
        if ((k.kind == K::Dest) != (k.family == F::Destination))
            return false;
        if (k.kind == K::Char && k.family != F::Text)
            return false;
        if ((k.family == F::Character || k.family == F::Paragraph) && k.kind > K::Value)
            return false;
    }
    return true;
}
static_assert(familiesFitKinds(), "a family's handler is given a kind of word it does not handle");

constexpr bool oneFamilyPerMeaning()
{
    for (const Keyword &a : table)
        for (const Keyword &b : table)
            if (a.kind != K::Dest && a.kind != K::Char && b.kind != K::Dest && b.kind != K::Char
                && a.id == b.id && a.family != b.family && Kw(a.id) != Kw::None)
                return false;
    return true;
}
static_assert(oneFamilyPerMeaning(), "one control word meaning is routed to two families");

constexpr std::size_t HashSize = 1024; // a power of two, several times the table's size

constexpr std::size_t hashName(std::string_view n)
{
    std::size_t h = 2166136261u;
    for (char c : n)
        h = (h ^ std::size_t(quint8(c))) * 16777619u;
    return h & (HashSize - 1);
}

// Open addressing over the sorted table: a look-up costs one hash and about one comparison.
constexpr std::array<qint16, HashSize> makeIndex()
{
    std::array<qint16, HashSize> index{};
    for (auto &slot : index)
        slot = -1;
    for (std::size_t i = 0; i < std::size(table); ++i) {
        std::size_t h = hashName(table[i].name);
        while (index[h] >= 0)
            h = (h + 1) & (HashSize - 1);
        index[h] = qint16(i);
    }
    return index;
}

constexpr std::array<qint16, HashSize> hashIndex = makeIndex();

// A name of up to eight bytes, little end first; no name holds a zero byte, so none is ambiguous.
constexpr quint64 packName(std::string_view n)
{
    quint64 k = 0;
    for (std::size_t i = 0; i < n.size(); ++i)
        k |= quint64(quint8(n[i])) << (8 * i);
    return k;
}

constexpr std::array<detail::ShortSlot, detail::ShortSize> makeShortIndex()
{
    std::array<detail::ShortSlot, detail::ShortSize> index{};
    for (auto &slot : index)
        slot = {0, nullptr};
    for (std::size_t i = 0; i < std::size(table); ++i) {
        if (table[i].name.size() > 8)
            continue;
        const quint64 k = packName(table[i].name);
        std::size_t h = detail::hashPacked(k);
        while (index[h].keyword)
            h = (h + 1) & (detail::ShortSize - 1);
        index[h] = {k, &table[i]};
    }
    return index;
}

} // namespace

namespace detail {

constexpr std::array<ShortSlot, ShortSize> shortIndex = makeShortIndex();

const Keyword *findLongKeyword(QByteArrayView name)
{
    const std::string_view key(name.data(), std::size_t(name.size()));
    for (std::size_t h = hashName(key);; h = (h + 1) & (HashSize - 1)) {
        const qint16 i = hashIndex[h];
        if (i < 0)
            return nullptr;
        if (table[i].name == key)
            return &table[i];
    }
}

} // namespace detail

} // namespace rtf

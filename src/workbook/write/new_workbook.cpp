/*
 * Holds the XML of a minimal spreadsheet package as constants and hands them out as pairs of part
 * name and content. The parts lean on one another by name and id: the package relationships lead
 * to the workbook, whose sheet entry leads through the workbook's own relationships to the
 * worksheet, with theme and styles beside it. A part added, renamed or removed must therefore
 * change in the part list, in the content types and in the relationships that name it. The theme's
 * text comes from defaultThemeXml; the other texts are written out here.
 */
#include "workbook/write/new_workbook.hpp"

#include <array>

#include "workbook/write/theme_part.hpp"

namespace tabulon {
namespace {

// The rels default types both relationships parts, but the xml default gives just a generic type,
// so the workbook, worksheet, theme, styles and property parts need an Override. PartName begins
// with a slash here, unlike the names in the part list. saveAs sets the workbook's type again to
// suit the extension it saves under.
constexpr std::string_view contentTypesXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
    R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
    R"(</Types>)";

// These relationships belong to the package itself, so their targets start from its root. Readers
// find the workbook by the officeDocument type, not by its file name.
constexpr std::string_view packageRelsXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)"
    R"(</Relationships>)";

constexpr std::string_view appXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties" xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">)"
    R"(<Application>tabulon</Application>)"
    R"(<DocSecurity>0</DocSecurity>)"
    R"(<ScaleCrop>false</ScaleCrop>)"
    R"(<LinksUpToDate>false</LinksUpToDate>)"
    R"(<SharedDoc>false</SharedDoc>)"
    R"(<HyperlinksChanged>false</HyperlinksChanged>)"
    R"(<TotalTime>0</TotalTime>)"
    R"(</Properties>)";

// The dates are constants, so this part has the same bytes in each new workbook. The package
// conventions require the xsi:type on both dates.
constexpr std::string_view coreXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
    R"(<dc:creator>tabulon</dc:creator>)"
    R"(<dcterms:created xsi:type="dcterms:W3CDTF">2006-09-16T00:00:00Z</dcterms:created>)"
    R"(<dcterms:modified xsi:type="dcterms:W3CDTF">2006-09-16T00:00:00Z</dcterms:modified>)"
    R"(</cp:coreProperties>)";

// The sheet's r:id must match the worksheet's Id in workbookRelsXml. Its name must be the one
// createNew registers, because sheetIdIn looks the sheet up by name to get its sheetId. The schema
// fixes the order of the child elements.
constexpr std::string_view workbookXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<fileVersion appName="xl" lastEdited="6" lowestEdited="6" rupBuild="14420"/>)"
    R"(<workbookPr filterPrivacy="1" defaultThemeVersion="164011"/>)"
    R"(<bookViews><workbookView xWindow="0" yWindow="0" windowWidth="14805" windowHeight="8010"/></bookViews>)"
    R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>)"
    R"(<calcPr calcId="122211"/>)"
    R"(</workbook>)";

// Targets are relative to the workbook's folder: worksheets/sheet1.xml means
// xl/worksheets/sheet1.xml. With three ids taken, the first relationship added later, such as the
// one for shared strings, gets rId4.
constexpr std::string_view workbookRelsXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme" Target="theme/theme1.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

// The schema requires sheetData even when there are no cells, and fixes the order of the elements
// around it. workbookViewId 0 points at the single workbookView of workbookXml.
constexpr std::string_view sheet1Xml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<dimension ref="A1"/>)"
    R"(<sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews>)"
    R"(<sheetFormatPr defaultRowHeight="15"/>)"
    R"(<sheetData/>)"
    R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)"
    R"(</worksheet>)";

// Entries refer to each other by zero-based position: a cell without a style uses cellXfs 0, which
// takes font, fill and border 0 and, through xfId, cellStyleXfs 0. New entries must go at the end
// and raise the count. The first two fills are reserved by the desktop application, so a fill of
// one's own starts at index 2. The font's colour and scheme are resolved through the theme part.
constexpr std::string_view stylesXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="1"><font><sz val="11"/><color theme="1"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(<dxfs count="0"/>)"
    R"(<tableStyles count="0" defaultTableStyle="TableStyleMedium2" defaultPivotStyle="PivotStyleLight16"/>)"
    R"(</styleSheet>)";

}  // namespace

// The span and its views point at static storage, so callers may hold them; createNew copies the
// content because a package part can change.
std::span<const NewWorkbookPart> newWorkbookParts() {
    // Built on the first call, since the theme is fetched by a call at run time. The size must
    // equal the number of entries: a larger one would leave parts with empty names. The views stay
    // for the life of the program, so the theme's text has to last as long.
    static const std::array<NewWorkbookPart, 9> parts{{
        {"[Content_Types].xml", contentTypesXml},
        {"_rels/.rels", packageRelsXml},
        {"docProps/app.xml", appXml},
        {"docProps/core.xml", coreXml},
        {"xl/workbook.xml", workbookXml},
        {"xl/_rels/workbook.xml.rels", workbookRelsXml},
        {"xl/worksheets/sheet1.xml", sheet1Xml},
        {"xl/styles.xml", stylesXml},
        {"xl/theme/theme1.xml", defaultThemeXml()},
    }};
    return parts;
}

}  // namespace tabulon

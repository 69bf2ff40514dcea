/*
 * Builds the prose editor's fonts, colours, paragraph metrics and character formats from a fixed
 * set of families and pixel sizes. Each font is a function-local static made on first use; the
 * derived faces copy bodyFont and change only its size, weight or slant, so they share its family.
 * fontOf and colourOf map the Face and Ink enums onto these, and charFormat combines them with a
 * code background and a link underline into a QTextCharFormat. paragraphStyle and blockMetrics
 * turn a line's kind into BlockMetrics whose line height is measured against the font that kind
 * uses.
 */
#include "editor/prose/prosestyle.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

#include <cmath>

namespace editor::ProsePresenter {

namespace {

// Fallback families, tried after each face's first choice; kMono is used only by monoFont.
const QString kSerif = QStringLiteral("Charis SIL");
const QString kMono = QStringLiteral("JetBrains Mono");

// The first installed family of names at size; else the system font of type.
QFont face(const QStringList &names, int pixelSize, QFontDatabase::SystemFont type,
           QFont::Weight weight = QFont::Normal)
{
    // Starting from the system font means the size, weight and style hint below still apply when
    // no listed family is installed.
    QFont font = QFontDatabase::systemFont(type);
    for (const QString &name : names) {
        if (QFontDatabase::hasFamily(name)) {
            font = QFont(name);
            break;
        }
    }
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    // The hint steers Qt's font matching toward a monospaced family.
    if (type == QFontDatabase::FixedFont)
        font.setStyleHint(QFont::Monospace);
    return font;
}

QFont resized(QFont font, int pixelSize)
{
    font.setPixelSize(pixelSize);
    return font;
}

QFont bolded(QFont font)
{
    font.setBold(true);
    return font;
}

QFont italicised(QFont font)
{
    font.setItalic(true);
    return font;
}

// Converts a multiple of the font's pixel size into a multiple of its natural line height. For the
// 17 px body at 1.8, a natural height of 20 px gives 1.8 × 17 / 20 = 1.53, so the line still spans
// 30.6 px whatever the family's own ascent and descent.
BlockMetrics lineHeight(const QFont &reference, qreal multiple)
{
    const QFontMetricsF metrics(reference);
    const qreal natural = metrics.ascent() + metrics.descent() + metrics.leading();
    BlockMetrics out;
    // A zero natural height keeps the multiple as given instead of dividing by zero.
    out.lineHeightMultiple = natural > 0 ? multiple * reference.pixelSize() / natural : multiple;
    return out;
}

} // namespace

const QFont &bodyFont()
{
    // The body-derived faces below call this, so it is built first on their first call; static
    // locals are initialised once, even across threads.
    static const QFont f = face({QStringLiteral("ValkyrieOTBRegular"), kSerif}, 17, QFontDatabase::GeneralFont);
    return f;
}
const QFont &headingFont()
{
    static const QFont f =
        face({QStringLiteral("ConcourseOT6Semibold"), kSerif}, 30, QFontDatabase::GeneralFont, QFont::DemiBold);
    return f;
}
const QFont &subheadingFont()
{
    static const QFont f =
        face({QStringLiteral("ConcourseOT6Semibold"), kSerif}, 22, QFontDatabase::GeneralFont, QFont::DemiBold);
    return f;
}
const QFont &monoFont()
{
    static const QFont f = face({QStringLiteral("UbuntuMonoNFM"), kMono}, 14, QFontDatabase::FixedFont);
    return f;
}
const QFont &heading3Font()
{
    // Uses the body family at 19 px in bold, not the heading family.
    static const QFont f = bolded(resized(bodyFont(), 19));
    return f;
}
const QFont &heading4Font()
{
    // The same font as boldFont: body size, bold.
    static const QFont f = bolded(bodyFont());
    return f;
}
const QFont &boldFont()
{
    static const QFont f = bolded(bodyFont());
    return f;
}
const QFont &italicFont()
{
    static const QFont f = italicised(bodyFont());
    return f;
}
const QFont &leadFont()
{
    static const QFont f = resized(bodyFont(), 22);
    return f;
}
const QFont &listMarkerFont()
{
    static const QFont f = resized(bodyFont(), 13);
    return f;
}
const QFont &blankLineFont()
{
    static const QFont f = resized(bodyFont(), 9);
    return f;
}

const QFont &fontOf(Face f)
{
    switch (f) {
    // none falls through to the body font, as does any value outside the enum after the switch.
    case Face::none:
    case Face::body: break;
    case Face::heading: return headingFont();
    case Face::subheading: return subheadingFont();
    case Face::mono: return monoFont();
    case Face::heading3: return heading3Font();
    case Face::heading4: return heading4Font();
    case Face::bold: return boldFont();
    case Face::italic: return italicFont();
    case Face::lead: return leadFont();
    case Face::listMarker: return listMarkerFont();
    case Face::blankLine: return blankLineFont();
    }
    return bodyFont();
}

QColor textColour()
{
    return QColor::fromRgbF(0.1f, 0.1f, 0.09f);
}
QColor quoteColour()
{
    return QColor::fromRgbF(72 / 255.f, 72 / 255.f, 77 / 255.f);
}
QColor markerGrey()
{
    return QColor::fromRgbF(0.55f, 0.55f, 0.55f);
}
QColor codeBackground()
{
    return QColor::fromRgbF(245 / 255.f, 245 / 255.f, 247 / 255.f);
}
QColor listMarkerGrey()
{
    return QColor::fromRgbF(110 / 255.f, 110 / 255.f, 115 / 255.f);
}

QColor misspellingColour()
{
    return QColor(201, 100, 66);
}

QColor colourOf(Ink ink)
{
    switch (ink) {
    // An invalid QColor for none makes charFormat leave the foreground unset.
    case Ink::none: break;
    case Ink::text: return textColour();
    case Ink::quote: return quoteColour();
    case Ink::markerGrey: return markerGrey();
    case Ink::listMarkerGrey: return listMarkerGrey();
    }
    return QColor();
}

BlockMetrics paragraphStyle(LineKind kind)
{
    // Every keystroke restyles its paragraph: the fonts are fixed, so their
    // metrics are measured once.
    static const BlockMetrics heading = [] {
        BlockMetrics m = lineHeight(headingFont(), 1.15);
        m.spaceBefore = 75;
        m.spaceAfter = 30;
        return m;
    }();
    // Fence and code lines are measured against the 14 px mono face, blank lines against the 9 px
    // face, so a blank line is shorter than a body line.
    static const BlockMetrics code = lineHeight(monoFont(), 1.5);
    static const BlockMetrics blank = lineHeight(blankLineFont(), 1.8);
    static const BlockMetrics quote = [] {
        BlockMetrics m = lineHeight(bodyFont(), 1.8);
        m.firstLineIndent = 20;
        m.headIndent = 20;
        return m;
    }();
    static const BlockMetrics body = lineHeight(bodyFont(), 1.8);
    switch (kind) {
    case LineKind::heading1:
    case LineKind::heading2:
    case LineKind::heading3:
    case LineKind::heading4: return heading;
    case LineKind::fence:
    case LineKind::code: return code;
    case LineKind::blank: return blank;
    case LineKind::quote: return quote;
    case LineKind::list:
    case LineKind::rule:
    case LineKind::body: break;
    }
    return body;
}

BlockMetrics blockMetrics(const StyledLine &line)
{
    // A lead line takes the heading line height but none of the heading's space above or below.
    if (line.lead) {
        BlockMetrics m = paragraphStyle(LineKind::heading2);
        m.spaceBefore = 0;
        m.spaceAfter = 0;
        return m;
    }
    BlockMetrics m = paragraphStyle(line.kind);
    // markerPrefixEnd is the length in UTF-16 units of the line's marker prefix; at 0 the plain
    // body metrics stand.
    if (line.kind == LineKind::list && line.markerPrefixEnd > 0) {
        m.headIndent = markerPrefixWidth(line.line.text.left(line.markerPrefixEnd));
        m.spaceBefore = 5;
    }
    return m;
}

qreal markerPrefixWidth(QStringView prefix)
{
    // Measured in the 13 px listMarkerFont, not the body font.
    return QFontMetricsF(listMarkerFont()).horizontalAdvance(prefix.toString());
}

const QTextCharFormat &hiddenFormat()
{
    static const QTextCharFormat f = [] {
        QTextCharFormat format;
        QFont tiny = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // The smallest size a font takes; with the clear ink the line is gone.
        tiny.setPointSizeF(0.1);
        format.setFont(tiny);
        format.setForeground(QColor(Qt::transparent));
        return format;
    }();
    return f;
}

BlockMetrics hiddenMetrics()
{
    BlockMetrics m;
    // Only the line height multiple is set; every other field keeps BlockMetrics' defaults.
    m.lineHeightMultiple = 0.01;
    return m;
}

QTextCharFormat charFormat(const Look &look)
{
    QTextCharFormat format;
    // FontPropertiesAll marks every property of the face as set, so merging this format replaces
    // an earlier bold or size instead of keeping it.
    format.setFont(fontOf(look.face), QTextCharFormat::FontPropertiesAll);
    if (const QColor ink = colourOf(look.ink); ink.isValid())
        format.setForeground(ink);
    if (look.codeBackground)
        format.setBackground(codeBackground());
    if (look.link) {
        format.setFontUnderline(true);
        format.setUnderlineColor(listMarkerGrey());
    }
    return format;
}

QTextCharFormat bodyFormat()
{
    return charFormat(Look{Face::body, Ink::text});
}

qreal measure()
{
    // Sixty-six advances of the digit zero, rounded, plus 48: if "0" advances 9.5 px, the width is
    // 627 + 48 = 675 px. It is measured once because bodyFont never changes.
    static const qreal width = std::round(QFontMetricsF(bodyFont()).horizontalAdvance(QStringLiteral("0")) * 66) + 48;
    return width;
}

} // namespace editor::ProsePresenter

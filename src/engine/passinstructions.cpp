/*
 * Builds the prompts that a Pass and a Blind Read send to the mentor engine. instructionText names
 * the pass and its scope words, then the piece's post file path, optionally the piece's research
 * folder, and ends with the fixed rules. scopeWords also supplies the pass bar's estimate label,
 * and surface maps each pass to its profile surface. blindReadPrompt labels two versions A and B,
 * in an order a flag picks.
 */
#include "engine/passinstructions.h"

#include "library/piecefolder.h"

namespace engine {

namespace {

// The rules every Pass opens with; the tool names are the tool server's.
const char kRulesText[] =
    "Critique the piece for this pass. "
    "Fact-check claims where needed — research findings travel as candidate source-note tool calls (submit_research_notes), never written to disk. "
    "Deliver the verdict in your reply — findings travel as fix-card tool calls (submit_fix_cards). "
    "Do not write to the piece folder.";

} // namespace

QString scopeWords(PassKind kind)
{
    // Both enum values return inside the switch; the lines after it are reached only for a value
    // outside the enum.
    switch (kind) {
    case PassKind::pass1: return QStringLiteral("paragraph level and up");
    case PassKind::pass2: return QStringLiteral("sentence level and below");
    }
    Q_UNREACHABLE();
    return {};
}

profiles::ProfileSurface surface(PassKind kind)
{
    switch (kind) {
    case PassKind::pass1: return profiles::ProfileSurface::pass1;
    case PassKind::pass2: return profiles::ProfileSurface::pass2;
    }
    Q_UNREACHABLE();
    return profiles::ProfileSurface::pass1;
}

QString instructionText(PassKind kind, const QUrl &postFile, bool includeResearch)
{
    // "Pass Pass 1 — …": the doubled word is what replay looks for.
    QString text = QStringLiteral("Pass ") + kind.rawValue() + QString::fromUtf8(" — ") + scopeWords(kind);
    // The research folder is derived from this same local path, so the two lines name one piece.
    const QString path = postFile.toLocalFile();
    text += QString::fromUtf8(".\nPiece: ") + path + u'\n';
    if (includeResearch) {
        text += QString::fromUtf8("Research notes: ") + library::PieceFolder::holding(path).researchFolder() + u'\n';
    }
    // The rules always come last, after the piece and any research line.
    text += QString::fromUtf8(kRulesText);
    return text;
}

QString blindReadPrompt(const QString &first, const QString &second, bool firstIsA)
{
    // With firstIsA false, second is labelled A and first B, so the shown order and the labels are
    // chosen apart from the argument order.
    const QString &versionA = firstIsA ? first : second;
    const QString &versionB = firstIsA ? second : first;
    return QString::fromUtf8("Blind Read — two versions of one piece. Judge only the text below.\n\n")
           + QStringLiteral("Version A:\n") + versionA + QStringLiteral("\n\nVersion B:\n") + versionB
           + QStringLiteral("\n\n")
           + QString::fromUtf8(
               "Pick the stronger version. Answer with exactly \"A\" or \"B\" and one line why — no rewrites, no fixes.");
}

} // namespace engine

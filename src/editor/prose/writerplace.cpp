#include "editor/prose/writerplace.h"

#include "foundation/text.h"

namespace editor {

namespace text = foundation::text;

namespace {

// Where a line's words start: after its indent and its heading or list marks.
qsizetype wordsStart(const QString &text, qsizetype lineStart)
{
    qsizetype at = lineStart;
    while (at < text.size() && (text.at(at) == u' ' || text.at(at) == u'\t'))
        ++at;
    qsizetype marks = at;
    while (marks < text.size() && text.at(marks) == u'#')
        ++marks;
    if (marks == at && marks < text.size()
        && (text.at(marks) == u'-' || text.at(marks) == u'*' || text.at(marks) == u'+'))
        ++marks;
    return marks > at && marks < text.size() && text.at(marks) == u' ' ? marks + 1 : at;
}

} // namespace

WriterPlace::Selection WriterPlace::in(const QString &next, Editor kind,
                                       const std::optional<foundation::text::Change> &edit) const
{
    if (kind != editor && next != this->text) {
        const qsizetype start =
            wordsStart(next, text::lineStart(next, text::lineIndexAt(this->text, selection.position)));
        return {start, start};
    }
    const text::Change change = text::changeBetween(this->text, next, edit);
    const auto follow = [&](qsizetype at) {
        return text::graphemeFloor(next,
                                   text::mapThroughChange(std::clamp<qsizetype>(at, 0, this->text.size()), change));
    };
    return {follow(selection.anchor), follow(selection.position)};
}

} // namespace editor

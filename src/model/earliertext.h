#pragma once
// A text the session's text once was (as loaded, as last saved, as being
// written), kept as where it differs from the text now: one span of the text
// now and what stood there. Taking one copies nothing, so the session's text
// keeps its buffer to itself and its edits never copy it whole. Each edit of
// the text widens the span to cover it; an earlier text whose span would
// outgrow kMostHeld is held whole instead.

#include "foundation/text.h"

#include <QString>
#include <optional>

namespace model {

class EarlierText {
public:
    static constexpr qsizetype kMostHeld = 1 << 16;

    // The text now.
    EarlierText() = default;
    // text, whatever the text now (now) is; none of its buffer is held when
    // it is the text now.
    static EarlierText of(const QString &text, const foundation::text::SplitText &now);

    // Before the text now (now) has [position, position + removed) replaced
    // by added characters.
    void follow(const foundation::text::SplitText &now, qsizetype position, qsizetype removed, qsizetype added);
    // Whether it is the text now.
    bool isNow(const foundation::text::SplitText &now) const;
    // Whether it is other.
    bool equals(const foundation::text::SplitText &now, QStringView other) const;
    // The text itself: the buffer of now, when it is the text now.
    QString toString(const QString &now) const;

private:
    std::optional<QString> m_whole;
    // Where it differs, in the text now (none: nowhere), and what it has
    // there.
    qsizetype m_at = -1;
    qsizetype m_length = 0;
    QString m_was;
};

} // namespace model

#pragma once
// The question before a research note lands in the piece: a preview of the
// note, Keep and Cancel. Keep writes the note into the research/ folder of
// the piece its session is about (as the Home of that moment holds it) and
// marks its transcript row kept; a refused write shows in orange and the
// sheet stays for another try. The sheet says where the note goes. When the
// note may go to more than one piece (two or more carry the session's title
// and the engine's path names none of them, or the path names a piece of
// another title now, or one renamed since), the sheet lists them (project
// and folder on a line, the title on the next, each cut in its middle when
// too wide for the sheet) and keeps nothing until the writer picks one:
// Keep without a pick says so in orange.

#include "engine/mentorsessionmodel.h"
#include "ui/chrome/sheet.h"
#include "ui/mentor/notehome.h"

#include <QStringList>
#include <QUuid>
#include <optional>

class QButtonGroup;
class QPushButton;
class QRadioButton;

namespace ui::mentor {

class ResearchKeepSheet : public chrome::Sheet {
    Q_OBJECT
public:
    static const QString noChoiceMessage;

    // key: the transcript holding the row.
    ResearchKeepSheet(engine::MentorSessionModel &model, const QUuid &rowID, ::review::ResearchCandidate candidate,
                      NoteHome notes, QString key, QWidget *parent = nullptr);

    void keep();
    QPushButton *keepButton() const { return m_keep; }
    // The pieces offered to choose from, in the order shown (none offered:
    // empty), and the one chosen.
    const QList<::library::PieceFolder> &choices() const { return m_choices; }
    QRadioButton *choiceButton(qsizetype index) const;
    std::optional<::library::PieceFolder> chosen() const;

private:
    void offerChoices(const QString &home);

    engine::MentorSessionModel &m_model;
    QUuid m_rowID;
    ::review::ResearchCandidate m_candidate;
    NoteHome m_notes;
    QString m_key;
    QPushButton *m_keep;
    QList<::library::PieceFolder> m_choices;
    QButtonGroup *m_choiceGroup = nullptr;
};

} // namespace ui::mentor

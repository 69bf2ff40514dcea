#pragma once
// The question before a research note lands in the piece: a preview of the
// note, Keep and Cancel. Keep writes the note into the piece's research/
// folder (the piece as the Home of that moment holds it) and marks its
// transcript row kept; a refused write shows in orange and the sheet stays
// for another try.

#include "engine/mentorsessionmodel.h"
#include "ui/chrome/sheet.h"
#include "ui/mentor/notehome.h"

#include <QUuid>

class QPushButton;

namespace ui::mentor {

class ResearchKeepSheet : public chrome::Sheet {
    Q_OBJECT
public:
    // key: the transcript holding the row.
    ResearchKeepSheet(engine::MentorSessionModel &model, const QUuid &rowID, ::review::ResearchCandidate candidate,
                      NoteHome notes, QString key, QWidget *parent = nullptr);

    void keep();
    QPushButton *keepButton() const { return m_keep; }

private:
    engine::MentorSessionModel &m_model;
    QUuid m_rowID;
    ::review::ResearchCandidate m_candidate;
    NoteHome m_notes;
    QString m_key;
    QPushButton *m_keep;
};

} // namespace ui::mentor

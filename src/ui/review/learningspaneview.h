#pragma once
// The Learnings pane: every Learning under the Home's learnings/ folder, in a
// section per content type, each row with its pattern, problem and caption,
// and Dismiss for a pass-clocked type not yet waiting to resurface. It draws
// its state (the scan, the dismissal and the error line live there) and
// tells it when the pane comes on screen and leaves. Rows are painted by a
// delegate, so only the rows on screen cost anything.

#include "review/learningspanestate.h"

#include <QListView>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace ui::chrome {
class ElidedLabel;
class PaneEmptyState;
} // namespace ui::chrome

namespace ui::review {

class LearningsListModel;
class LearningsListDelegate;

class LearningsPaneView : public QWidget {
    Q_OBJECT
public:
    explicit LearningsPaneView(const QString &home, QWidget *parent = nullptr);
    ~LearningsPaneView() override;

    ::review::LearningsPaneState &state() const { return *m_state; }
    bool showsList() const;

    chrome::ElidedLabel *errorLabel() const { return m_error; }
    chrome::PaneEmptyState *emptyState() const { return m_empty; }
    QListView *listView() const { return m_list; }
    // A shown row by file name: its caption, whether it offers Dismiss and
    // is drawn dimmed, and its Dismiss button in the list's viewport.
    QString rowCaption(const QString &id) const;
    bool rowOffersDismiss(const QString &id) const;
    bool rowDimmed(const QString &id) const;
    QRect dismissButtonRect(const QString &id) const;
    // The section heads' texts, top to bottom ("POSTS · 3").
    QStringList sectionHeads() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showGroups();
    void showError();
    QModelIndex rowIndex(const QString &id) const;

    ::review::LearningsPaneState *m_state;

    chrome::ElidedLabel *m_error;
    QStackedLayout *m_body;
    chrome::PaneEmptyState *m_empty;
    QListView *m_list;
    LearningsListModel *m_model;
    LearningsListDelegate *m_delegate;
};

} // namespace ui::review

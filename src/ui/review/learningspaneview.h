#pragma once
// The Learnings pane: every Learning under the Home's learnings/ folder, in a
// section per content type, each row with its pattern, problem and caption,
// and Dismiss for a pass-clocked type not yet waiting to resurface. The
// folder is read and a dismissal written on a worker; a result for a Home
// the pane no longer shows is dropped. Rows are painted by a delegate, so
// only the rows on screen cost anything.

#include "review/learnings.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QListView>
#include <QWidget>
#include <functional>
#include <optional>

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
    using Group = ::review::LearningsIndex::Group;
    using Entry = ::review::LearningsIndex::Entry;
    using Scan = std::function<QList<Group>(const QString &home)>;
    using Dismiss =
        std::function<void(const QString &home, const QString &type, const QString &fileName, const QDateTime &now)>;

    explicit LearningsPaneView(const QString &home, QWidget *parent = nullptr);
    ~LearningsPaneView() override;

    // The store's reads and writes; tests put their own in before the pane
    // is shown. Both run on a worker.
    Scan scan = ::review::LearningsIndex::scan;
    Dismiss dismissLearning = ::review::LearningPassClock::dismissLearning;

    const QString &home() const { return m_home; }
    // Another Home: the running scan's result is dropped, and a scan of the
    // new one starts while the pane is on screen.
    void setHome(const QString &home);

    // Reads the folder on a worker and shows it, unless the Home changed or
    // the scan task it belongs to was cancelled meanwhile.
    QCoro::Task<> rescan();
    // Dismisses one Learning on a worker, rescans, then shows the outcome on
    // the error line.
    QCoro::Task<> dismiss(const Entry &entry, const QString &type);

    const QList<Group> &groups() const { return m_groups; }
    const std::optional<QString> &lastError() const { return m_lastError; }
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

signals:
    // A scan's groups were shown (or dropped: then not emitted).
    void scanApplied();
    void dismissFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startScanTask();
    QCoro::Task<> scanTask(quint64 task);
    QCoro::Task<> rescanFor(std::optional<quint64> task);
    void setGroups(const QList<Group> &groups);
    void setLastError(const std::optional<QString> &message);
    QModelIndex rowIndex(const QString &id) const;

    QString m_home;
    QList<Group> m_groups;
    std::optional<QString> m_lastError;
    std::optional<QString> m_scannedHome;
    // The running scan task; a task whose number is not this one was cancelled.
    quint64 m_scanTask = 0;

    chrome::ElidedLabel *m_error;
    QStackedLayout *m_body;
    chrome::PaneEmptyState *m_empty;
    QListView *m_list;
    LearningsListModel *m_model;
    LearningsListDelegate *m_delegate;
};

} // namespace ui::review

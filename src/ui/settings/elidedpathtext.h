#pragma once

#include "profiles/settingspages.h"

#include <QLabel>
#include <QWidget>

namespace ui::settings {

// Shows a path on one line, dropping middle folders until it fits; the
// whole path is its tooltip and accessible name.
class ElidedPathText : public QLabel {
    Q_OBJECT
public:
    explicit ElidedPathText(const QString &path = QString(), QWidget *parent = nullptr);

    void setPath(const QString &path);
    const QString &path() const { return m_path; }
    // The candidate of profiles::elidedpath::fit for a width, in this view's font.
    QString fit(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refit();

    QString m_path;
};

} // namespace ui::settings

#pragma once
// Quiet stand-ins for the views a posts pane is given by the application
// (the mentor's place, the publish sheet), for tests of the pane alone.

class QDialog;
class QWidget;

namespace testsupport {

// The mentor's place: its header and one line of text.
QWidget *mentorStandIn();
// A publish sheet that says publishing is not set up, with a Close button.
QDialog *publishStandIn(QWidget *parent);

} // namespace testsupport

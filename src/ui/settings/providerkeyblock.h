/*
 * Declares the provider card. Its accessors hand out its child widgets so callers can inspect or
 * drive them. The segment, key type note and portal note are null for providers other than their
 * own. testingLabel and result are deleted and recreated on each testStatesChanged, so a pointer
 * kept from them is only good until the next test change. m_model is shared with the page and with
 * the key type segment.
 */
#pragma once

#include "profiles/settingstypes.h"
#include "ui/chrome/roundedpanel.h"
#include "ui/settings/keytypesegment.h"
#include "ui/settings/settingswidgets.h"
#include "ui/settings/testconnectionresult.h"

#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace profiles {

class SettingsModel;

} // namespace profiles

namespace ui::settings {

// A card on the page fill with a rule border.
class ProviderKeyBlock : public chrome::RoundedPanel {
    Q_OBJECT
public:
    ProviderKeyBlock(std::shared_ptr<profiles::SettingsModel> model, profiles::ModelProvider provider,
                     QWidget *parent = nullptr);

    profiles::ModelProvider provider() const { return m_provider; }
    bool revealed() const { return m_revealed; }
    QLabel *titleLabel() const { return m_title; }
    QLineEdit *endpointField() const { return m_endpoint; }
    QLineEdit *keyField() const { return m_key; }
    QPushButton *revealButton() const { return m_reveal; }
    // Shown while the key field is empty.
    QLabel *emptyKeyNote() const { return m_emptyKeyNote; }
    // z.ai only.
    KeyTypeSegment *keyTypeSegment() const { return m_segment; }
    QLabel *keyTypeNote() const { return m_keyTypeNote; }
    // Nous only.
    QLabel *portalNote() const { return m_portalNote; }
    QPushButton *testButton() const { return m_test; }
    // "testing…" while a test runs, else null.
    QLabel *testingLabel() const { return m_testing; }
    // The finished test's line, else null.
    TestConnectionResult *result() const { return m_result; }

private:
    void refreshKey();
    void refreshTest();
    void setRevealed(bool revealed);

    std::shared_ptr<profiles::SettingsModel> m_model;
    profiles::ModelProvider m_provider;
    // Whether the key is drawn in clear; each press of the reveal button flips it through
    // setRevealed.
    bool m_revealed = false;
    QLabel *m_title;
    QLineEdit *m_endpoint;
    QLineEdit *m_key;
    QPushButton *m_reveal;
    QLabel *m_emptyKeyNote;
    KeyTypeSegment *m_segment = nullptr;
    QLabel *m_keyTypeNote = nullptr;
    QLabel *m_portalNote = nullptr;
    QPushButton *m_test;
    // A container whose layout refreshTest empties and refills on every test change.
    QWidget *m_testState;
    QLabel *m_testing = nullptr;
    TestConnectionResult *m_result = nullptr;
};

} // namespace ui::settings

// The run settings dialog that the Replace command shows before a run: which entries, what to
// replace, the extension filter and the two extension lists. A radio member is the index of the
// checked button of its group, or -1 when none is checked; a value outside 0 to 2 shows the group
// with no button checked.
//
//   CRunSettingsDlg dialog;
//   dialog.m_nTargetKind = 2;
//   if (dialog.exec() == QDialog::Accepted) { use dialog.m_nTargetKind ... }
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "app/QtText.h"
#include "window/RunSettingsChoice.h"

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kavex::app {

class CRunSettingsDlg : public QDialog, public window::RunSettingsChoice {
    Q_OBJECT

public:
    explicit CRunSettingsDlg(QWidget* parent = nullptr);

    // The five values (window/RunSettingsChoice.h): m_nTargetKind, m_nReplaceWhat, m_nFilterMode,
    // m_sExcludeExts (the exclude box) and m_sIncludeExts (the include box).
    [[nodiscard]] window::RunSettingsChoice& Choice() { return *this; }

    // Into the controls (false) or out of them (true).
    void UpdateData(bool fromControls);

    void accept() override;  // copies the controls into the members, then ends with Accepted

protected:
    void showEvent(QShowEvent* event) override;

private:
    using RadioGroup = std::array<QRadioButton*, 3>;

    void DoDataExchange(bool fromControls);
    static void ExchangeRadioGroup(const RadioGroup& group, std::int32_t& value, bool fromControls);
    QRadioButton* AddRadio(const QString& text, const QString& name, QRect geometry);

    RadioGroup m_targetKind{};
    RadioGroup m_replaceWhat{};
    RadioGroup m_filterMode{};
    QLineEdit* m_pIncludeEdit = nullptr;
    QLineEdit* m_pExcludeEdit = nullptr;
    QPushButton* m_pExecuteButton = nullptr;
    ExchangedText m_excludeText;
    ExchangedText m_includeText;
};

}  // namespace kavex::app

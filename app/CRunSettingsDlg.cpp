/*
 * Builds the settings window at fixed dialog-unit places: three groups of three radio buttons kept
 * exclusive by hand, and two extension edit boxes. The choice members go into the controls each
 * time the window is shown, and come back out only when Execute accepts it. DoDataExchange is the
 * one path in both directions: each radio group passes through ExchangeRadioGroup, and each edit
 * box through its own ExchangedText. Cancel and Escape end through QDialog::reject without reading
 * the controls, so the members keep what they held before the window opened.
 */
#include "app/CRunSettingsDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <array>

#include "app/DialogUnits.h"
#include "app/QtText.h"

namespace kavex::app {

CRunSettingsDlg::CRunSettingsDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CRunSettingsDlg"));
    setWindowTitle(QStringLiteral(u"設定"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(DialogFont());
    const DialogUnits units(font());
    // The size is in dialog units; with bases of 6 and 12, for example, this gives (187*6+2)/4 =
    // 281 by (137*12+4)/8 = 206 pixels.
    setFixedSize(units.Size(187, 137));

    // Frames first, so the controls they frame are drawn above them.
    const auto frame = [this](const QString& text, QRect geometry) {
        auto* box = new QGroupBox(text, this);
        box->setGeometry(geometry);
        return box;
    };
    frame(QStringLiteral(u"対象文字列"), units.Rect(7, 60, 59, 49));
    frame(QStringLiteral(u"対象"), units.Rect(7, 7, 59, 48));
    frame(QStringLiteral(u"ファイル詳細(拡張子)"), units.Rect(69, 7, 111, 102));

    m_pExecuteButton = units.Place(new QPushButton(QStringLiteral(u"上記設定で実行"), this),
                                   QStringLiteral("ExecuteButton"), {7, 116, 123, 14});
    // As the default button it takes Enter, so Enter runs accept and the controls are read into
    // the members.
    m_pExecuteButton->setDefault(true);
    connect(m_pExecuteButton, &QPushButton::clicked, this, &CRunSettingsDlg::accept);

    auto* cancelButton = units.Place(new QPushButton(QStringLiteral(u"ｷｬﾝｾﾙ"), this),
                                     QStringLiteral("CancelButton"), {130, 116, 50, 14});
    // Cancel reaches QDialog::reject directly, so nothing is read from the controls.
    connect(cancelButton, &QPushButton::clicked, this, &CRunSettingsDlg::reject);

    const QString all = QStringLiteral(u"すべて");
    // The position in each array is the value exchanged: the first button is 0, the second 1, the
    // third 2.
    m_targetKind = {AddRadio(all, QStringLiteral("TargetKind0"), units.Rect(13, 18, 36, 10)),
                    AddRadio(QStringLiteral(u"ファイル"), QStringLiteral("TargetKind1"),
                             units.Rect(13, 29, 48, 10)),
                    AddRadio(QStringLiteral(u"フォルダ"), QStringLiteral("TargetKind2"),
                             units.Rect(13, 41, 48, 10))};
    m_replaceWhat = {AddRadio(all, QStringLiteral("ReplaceWhat0"), units.Rect(13, 70, 36, 10)),
                     AddRadio(QStringLiteral(u"名前"), QStringLiteral("ReplaceWhat1"),
                              units.Rect(13, 82, 30, 10)),
                     AddRadio(QStringLiteral(u"データ"), QStringLiteral("ReplaceWhat2"),
                              units.Rect(13, 95, 35, 10))};
    // The filter buttons are made between their edit boxes and only gathered into m_filterMode
    // below, in the order all, include, exclude (values 0, 1, 2).
    QRadioButton* filterAll =
        AddRadio(all, QStringLiteral("FilterMode0"), units.Rect(74, 17, 36, 10));
    QRadioButton* filterInclude =
        AddRadio(QStringLiteral(u"選択したものだけ"), QStringLiteral("FilterMode1"),
                 units.Rect(74, 31, 66, 10));
    m_pIncludeEdit =
        units.Place(new QLineEdit(this), QStringLiteral("IncludeExts"), {85, 43, 88, 14});
    QRadioButton* filterExclude = AddRadio(
        QStringLiteral(u"次のもの以外"), QStringLiteral("FilterMode2"), units.Rect(75, 64, 56, 10));
    m_pExcludeEdit =
        units.Place(new QLineEdit(this), QStringLiteral("ExcludeExts"), {85, 75, 88, 14});
    m_filterMode = {filterAll, filterInclude, filterExclude};

    auto* example = new QLabel(QStringLiteral(u"例：jpg,zip,gif"), this);
    example->setGeometry(units.Rect(119, 96, 53, 8));
    // Widened if the fallback font draws the example wider than its template width.
    KeepTextWhole(*example);

    // The keyboard reaches the two command buttons and the two edit boxes.
    setTabOrder(m_pExecuteButton, cancelButton);
    setTabOrder(cancelButton, m_pIncludeEdit);
    setTabOrder(m_pIncludeEdit, m_pExcludeEdit);
}

QRadioButton* CRunSettingsDlg::AddRadio(const QString& text, const QString& name, QRect geometry) {
    auto* radio = new QRadioButton(text, this);
    radio->setObjectName(name);
    radio->setGeometry(geometry);
    KeepTextWhole(*radio);
    // Not a tab stop; grouping is by the three arrays, not by the parent widget.
    radio->setFocusPolicy(Qt::ClickFocus);
    // All nine radios share this dialog as parent, so Qt's auto-exclusivity would make them one
    // group and a click in one group would uncheck the other two groups.
    radio->setAutoExclusive(false);
    // A click checks only the clicked button of its group. A click on the already-checked button
    // first unchecks it, because a non-exclusive radio toggles, and this loop sets it checked
    // again. setChecked emits no clicked signal, so the handler never runs itself.
    connect(radio, &QRadioButton::clicked, this, [this, radio] {
        for (const RadioGroup* group : {&m_targetKind, &m_replaceWhat, &m_filterMode}) {
            if (std::find(group->begin(), group->end(), radio) == group->end()) continue;
            for (QRadioButton* other : *group) other->setChecked(other == radio);
        }
    });
    return radio;
}

// Runs on every show, so values set on the members before exec, or changed between two shows,
// replace whatever the controls held.
void CRunSettingsDlg::showEvent(QShowEvent* event) {
    // The dialog's initialisation: the members go into the controls.
    UpdateData(false);
    // Focus goes to Execute because the radios take no keyboard focus, so Enter runs the settings
    // at once.
    m_pExecuteButton->setFocus();
    QDialog::showEvent(event);
}

void CRunSettingsDlg::UpdateData(bool fromControls) { DoDataExchange(fromControls); }

void CRunSettingsDlg::DoDataExchange(bool fromControls) {
    ExchangeRadioGroup(m_targetKind, m_nTargetKind, fromControls);
    ExchangeRadioGroup(m_replaceWhat, m_nReplaceWhat, fromControls);
    ExchangeRadioGroup(m_filterMode, m_nFilterMode, fromControls);
    if (fromControls) {
        // Each box has its own ExchangedText, used by Show when filling the box and by Take when
        // reading it, so the two boxes' exchanges never mix.
        m_sExcludeExts = m_excludeText.Take(m_pExcludeEdit->text());
        m_sIncludeExts = m_includeText.Take(m_pIncludeEdit->text());
    } else {
        m_pExcludeEdit->setText(m_excludeText.Show(m_sExcludeExts));
        m_pIncludeEdit->setText(m_includeText.Show(m_sIncludeExts));
    }
}

void CRunSettingsDlg::ExchangeRadioGroup(const RadioGroup& group, std::int32_t& value,
                                         bool fromControls) {
    if (fromControls) {
        // Sized from RadioGroup itself, so the snapshot always matches the group's length.
        std::array<bool, std::tuple_size_v<RadioGroup>> checked{};
        for (std::size_t i = 0; i < group.size(); ++i) checked[i] = group[i]->isChecked();
        // The three checked states are snapshotted before the value is computed; writing instead
        // sets each button from the value and its index.
        value = window::RadioGroupValue(checked);
        return;
    }
    for (std::size_t i = 0; i < group.size(); ++i) {
        group[i]->setChecked(window::RadioButtonChecked(value, i));
    }
}

void CRunSettingsDlg::accept() {
    // The members are filled before QDialog::accept, so they already hold the choice when the
    // finished signals fire and exec returns Accepted.
    UpdateData(true);
    QDialog::accept();
}

}  // namespace kavex::app

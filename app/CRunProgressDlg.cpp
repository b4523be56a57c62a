#include "app/CRunProgressDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "app/DialogUnits.h"
#include "app/QtText.h"
#include "platform/CodePage.h"

namespace kavex::app {
namespace {

// The bar takes each bound cut to its low 16 bits, as the platform's progress control does.
using window::BarBound;

constexpr qint64 kPumpGapNanoseconds =
    std::chrono::duration_cast<std::chrono::nanoseconds>(window::kPumpGap).count();
// The status line's font shrinks down to this share of the dialog's, and never below 6 points.
constexpr qreal kSmallestFontShare = 0.6;
constexpr qreal kSmallestFontPoints = 6.0;
constexpr qreal kFontStepPoints = 0.25;

}  // namespace

std::pair<qreal, QString> CStatusLine::Fitted() const {
    const QString whole = text();
    const qreal room = contentsRect().width();
    QFont shrunk = font();
    const qreal normal = shrunk.pointSizeF() > 0 ? shrunk.pointSizeF() : 9.0;
    const qreal smallest = std::min(normal, std::max(normal * kSmallestFontShare,
                                                     kSmallestFontPoints));
    const auto width = [&](qreal points) {
        shrunk.setPointSizeF(points);
        return QFontMetricsF(shrunk).horizontalAdvance(whole);
    };
    qreal points = normal;
    qreal needed = width(points);
    if (needed <= room) return {points, whole};
    // Scaled in one step, then down in small steps, since widths do not scale exactly.
    points = std::max(smallest, std::floor(normal * room / needed / kFontStepPoints) *
                                    kFontStepPoints);
    while ((needed = width(points)) > room && points > smallest)
        points = std::max(smallest, points - kFontStepPoints);
    if (needed <= room) return {points, whole};
    return {points, QFontMetricsF(shrunk).elidedText(whole, Qt::ElideMiddle, room)};
}

void CStatusLine::paintEvent(QPaintEvent*) {
    const auto [points, shown] = Fitted();
    QPainter painter(this);
    QFont drawn = font();
    drawn.setPointSizeF(points);
    painter.setFont(drawn);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

CRunProgressDlg::CRunProgressDlg() : QDialog(nullptr) {
    setObjectName(QStringLiteral("CRunProgressDlg"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(DialogFont());
    const DialogUnits units(font());
    setFixedSize(units.Size(186, 79));

    m_pCancelButton = units.Place(new QPushButton(QStringLiteral(u"ｷｬﾝｾﾙ"), this),
                                  QStringLiteral("CancelButton"), {67, 58, 50, 14});
    m_pCancelButton->setDefault(true);
    connect(m_pCancelButton, &QPushButton::clicked, this, [this] { OnCancel(); });

    m_ctlBar =
        units.Place(new QProgressBar(this), QStringLiteral("ProgressBar"), {15, 34, 154, 13});
    m_ctlBar->setTextVisible(false);
    m_ctlBar->setFocusPolicy(Qt::NoFocus);

    m_pPercentLabel = units.Place(new QLabel(QStringLiteral(" 0 %"), this),
                                  QStringLiteral("PercentLabel"), {85, 23, 18, 8});

    m_pStatusLine =
        units.Place(new CStatusLine(this), QStringLiteral("StatusLine"), {13, 7, 158, 8});
    m_pStatusLine->setTextFormat(Qt::PlainText);

    m_nextFrame.setSingleShot(true);
    connect(&m_nextFrame, &QTimer::timeout, this, [this] { DrawFrame(); });
}

CRunProgressDlg::~CRunProgressDlg() {
    if (m_bOpen) CloseProgress();
    RestoreOwner();
}

bool CRunProgressDlg::OpenProgress(QWidget* owner) {
    m_pOwner = owner != nullptr ? owner->window() : QApplication::activeWindow();
    if (m_pOwner != nullptr && m_pOwner->isEnabled()) {
        m_pOwner->setEnabled(false);
        m_bOwnerDisabled = true;
    }
    // Not a child of the owner, whose disabling would reach it, but a window kept above it.
    winId();
    if (m_pOwner != nullptr && m_pOwner->windowHandle() != nullptr && windowHandle() != nullptr) {
        windowHandle()->setTransientParent(m_pOwner->windowHandle());
        move(m_pOwner->geometry().center() - rect().center());
    }
    OnInitDialog();
    show();
    m_bOpen = true;
    return true;
}

void CRunProgressDlg::OnInitDialog() {
    m_ctlBar->setRange(BarBound(m_nRangeLow), BarBound(m_nRangeHigh));
    m_ctlBar->setValue(m_ctlBar->minimum());
    setWindowTitle(QStringLiteral(u"進行状況"));
    m_pCancelButton->setFocus();
}

void CRunProgressDlg::SetProgressRange(std::int32_t low, std::int32_t high) {
    m_nRangeLow = low;
    m_nRangeHigh = high;
    m_ctlBar->setRange(BarBound(low), BarBound(high));
}

std::int32_t CRunProgressDlg::SetProgressPosition(std::int32_t position) {
    // The run moves the bar for every 10 KB it reads and asks for Cancel right after: a pump that
    // follows another by less than a millisecond finds nothing new and is left out. Every cancel
    // check pumps.
    if (!m_lastPump.isValid() || m_lastPump.nsecsElapsed() >= kPumpGapNanoseconds)
        PumpPendingMessages();
    const int previous = m_ctlBar->value();
    // The bar shows a position outside its range at the nearest end.
    const int shown = std::clamp(position, m_ctlBar->minimum(), m_ctlBar->maximum());
    if (shown != previous) {
        BeforeChange();
        m_ctlBar->setValue(shown);
    }
    RefreshPercentLabel(position);
    return previous;
}

void CRunProgressDlg::RefreshPercentLabel(std::int32_t position) {
    // Repeated positions with the same percentage cost no repaint.
    const std::optional<std::string> text = window::PercentLabelChange(
        m_pPercentLabel->text().toStdString(), position, m_nRangeLow, m_nRangeHigh);
    if (text) {
        BeforeChange();
        m_pPercentLabel->setText(QString::fromStdString(*text));
    }
}

void CRunProgressDlg::SetProgressStatus(std::string_view text) {
    if (text == m_sStatus) return;
    m_sStatus.assign(text);
    const QString shown = StatusText(text);
    BeforeChange();
    m_pStatusLine->setText(shown);
    m_pStatusLine->setToolTip(shown);
}

QString CRunProgressDlg::StatusText(std::string_view bytes) {
    // A status is a fixed text followed by ASCII figures that change with every chunk: the part up
    // to the end of its last character that is not ASCII is converted once, the rest is ASCII in
    // every code page.
    const platform::CodePage& codePage = platform::ProcessCodePage();
    std::size_t headEnd = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        i += i + 1 < bytes.size() && codePage.FormsPair(bytes[i], bytes[i + 1]) ? 2 : 1;
        headEnd = i;
    }
    const std::string_view head = bytes.substr(0, headEnd);
    if (head != m_sStatusHead || m_statusHeadText.isNull()) {
        m_sStatusHead.assign(head);
        m_statusHeadText = ToQString(head);
        if (m_statusHeadText.isNull()) m_statusHeadText = QLatin1String("");
    }
    const std::string_view tail = bytes.substr(headEnd);
    return m_statusHeadText +
           QLatin1String(tail.data(), static_cast<qsizetype>(tail.size()));
}

void CRunProgressDlg::BeforeChange() {
    if (!m_bOpen) return;
    const window::FramePacer::Timing timing =
        m_pacer.BeforeChange(window::FramePacer::Clock::now());
    // DrawNow: this change is a frame, drawn at the next pump. AlreadyHeld: the next frame is
    // already planned.
    if (timing.kind != window::FramePacer::Timing::Kind::Hold) return;
    // Too soon after the last frame: the three controls take no paint requests until the next.
    SetChangingControlsDrawn(false);
    m_nextFrame.start(
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(timing.wait).count()));
}

void CRunProgressDlg::DrawFrame() {
    m_nextFrame.stop();
    if (!m_pacer.TakeHeldFrame(window::FramePacer::Clock::now())) return;
    SetChangingControlsDrawn(true);                                   // asks for their paint...
    QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);  // ...done now
}

void CRunProgressDlg::SetChangingControlsDrawn(bool drawn) {
    const std::array<QWidget*, 3> changing = {m_pStatusLine, m_ctlBar, m_pPercentLabel};
    for (QWidget* control : changing) control->setUpdatesEnabled(drawn);
}

bool CRunProgressDlg::TakeCancelRequest() {
    PumpPendingMessages();
    const bool requested = m_bCancelRequested;
    m_bCancelRequested = false;
    return requested;
}

void CRunProgressDlg::CloseProgress() {
    RestoreOwner();
    DrawFrame();
    m_pacer.Reset();
    hide();
    m_bOpen = false;
}

void CRunProgressDlg::RestoreOwner() {
    if (m_bOwnerDisabled && m_pOwner != nullptr) m_pOwner->setEnabled(true);
    m_bOwnerDisabled = false;
}

void CRunProgressDlg::PumpPendingMessages() {
    QCoreApplication::processEvents();
    m_lastPump.start();
}

void CRunProgressDlg::accept() { OnOK(); }
void CRunProgressDlg::reject() { OnCancel(); }

void CRunProgressDlg::OnOK() {
    // The dialog cannot be ended by an OK command.
}

void CRunProgressDlg::OnCancel() { m_bCancelRequested = true; }

void CRunProgressDlg::closeEvent(QCloseEvent* event) {
    // Closing the window is a cancel request; the window stays until the run closes it.
    OnCancel();
    event->ignore();
}

}  // namespace kavex::app

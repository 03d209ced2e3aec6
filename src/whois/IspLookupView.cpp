#include "whois/IspLookupView.h"

#include "log/EventLog.h"
#include "ui/MessageBox.h"
#include "ui/Twips.h"

#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

namespace {

// Category of every event this panel logs.
const QString kCategory = QStringLiteral("ISP-Lookup");
const QString kErrorText = QStringLiteral("An error occured while connecting to the WHOIS Server.");

QLabel* caption(QWidget* parent, const QString& text, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

} // namespace

IspLookupView::IspLookupView(EventLog& log, QWidget* parent) : QWidget(parent), m_log(log)
{
    setObjectName(QStringLiteral("ISPLookupFrame"));
    buildControls();

    // Controls exist before the query is connected. The query is a child of the panel, so it goes
    // when the panel does.
    m_query = new WhoisQuery(this);
    connect(m_query, &WhoisQuery::linesArrived, this, &IspLookupView::showLines);
    connect(m_query, &WhoisQuery::failed, this, &IspLookupView::reportError);
}

IspLookupView::~IspLookupView() = default;

void IspLookupView::setTimeouts(int connectMs, int idleMs)
{
    m_query->setTimeouts(connectMs, idleMs);
}

void IspLookupView::setWhoisPort(std::uint16_t port)
{
    m_query->setPort(port);
}

std::uint16_t IspLookupView::whoisPort() const
{
    return m_query->port();
}

qint64 IspLookupView::heldBytes() const
{
    return m_query->heldBytes();
}

void IspLookupView::buildControls()
{
    using Twips::rect;

    m_banner = new QLabel(this);
    m_banner->setObjectName(QStringLiteral("ISPLookupBanner"));
    m_banner->setGeometry(rect(0, 0, 420, 3705));
    m_banner->setScaledContents(true);

    auto* control = new QGroupBox(QStringLiteral("ISP Lookup - Control and Actions"), this);
    control->setObjectName(QStringLiteral("ISPLookupControlFrame"));
    control->setGeometry(rect(540, 30, 3660, 3600));

    caption(control, QStringLiteral("Search for IP/Name"), rect(150, 285, 3300, 195));
    m_searchFor = new QLineEdit(control);
    m_searchFor->setObjectName(QStringLiteral("txtISPLookupSearchFor"));
    // The search text is held to 255 characters.
    m_searchFor->setMaxLength(255);
    m_searchFor->setAccessibleName(QStringLiteral("Search for IP/Name"));
    m_searchFor->setGeometry(rect(150, 495, 2955, 330));
    // The filter lets eventFilter turn a double-click into select-all.
    m_searchFor->installEventFilter(this);

    m_paste = new QPushButton(QString(QChar(0x2039)), control);
    m_paste->setObjectName(QStringLiteral("PasteIP"));
    m_paste->setToolTip(QStringLiteral("Paste valid IP or Website Address from Clipboard"));
    m_paste->setAccessibleName(QStringLiteral("Paste IP or Website Address"));
    m_paste->setGeometry(rect(3135, 495, 375, 330));
    // Not auto-default, so it never becomes the button that Enter presses.
    m_paste->setAutoDefault(false);
    QFont arrow = m_paste->font();
    arrow.setPointSizeF(12.0);
    arrow.setBold(true);
    m_paste->setFont(arrow);

    caption(control, QStringLiteral("Recommended Lookup Server"), rect(150, 960, 3300, 195));
    m_recommended = new QLabel(control);
    m_recommended->setObjectName(QStringLiteral("lblRecommendedServer"));
    m_recommended->setTextFormat(Qt::PlainText);
    m_recommended->setAlignment(Qt::AlignCenter);
    m_recommended->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_recommended->setGeometry(rect(150, 1170, 3360, 330));
    QFont bold = m_recommended->font();
    bold.setBold(true);
    m_recommended->setFont(bold);

    caption(control, QStringLiteral("Select Lookup Server"), rect(150, 1635, 3300, 195));
    m_server = new QComboBox(control);
    m_server->setObjectName(QStringLiteral("cmbISPLookupServer"));
    m_server->setEditable(true);
    // A typed server is used through currentText but is never added to the list.
    m_server->setInsertPolicy(QComboBox::NoInsert);
    m_server->setAccessibleName(QStringLiteral("Select Lookup Server"));
    m_server->addItems(Whois::serverList());
    m_server->setMaxVisibleItems(13);
    // Starts with no choice and empty text, so startLookup refuses until a server is picked or
    // typed.
    m_server->setCurrentIndex(-1);
    m_server->setEditText(QString());
    m_server->setGeometry(rect(150, 1845, 3360, 330));

    auto* actions = new QGroupBox(QStringLiteral("ISP Lookup Action"), control);
    actions->setObjectName(QStringLiteral("ISPLookupActionFrame"));
    actions->setGeometry(rect(150, 2370, 3360, 1080));
    m_start = new QPushButton(QStringLiteral("&Start Lookup"), actions);
    m_start->setObjectName(QStringLiteral("btnStartISPLookup"));
    m_start->setGeometry(rect(150, 390, 1455, 480));
    m_abort = new QPushButton(QStringLiteral("&Abort"), actions);
    m_abort->setObjectName(QStringLiteral("btnAbortISPLookup"));
    m_abort->setGeometry(rect(1755, 390, 1455, 480));

    m_data = new QPlainTextEdit(this);
    m_data->setObjectName(QStringLiteral("txtISPLookupData"));
    m_data->setReadOnly(true);
    m_data->setAccessibleName(QStringLiteral("ISP Lookup Answer"));
    // Nothing is typed here; an undo record of every piece would only double
    // what the answer costs.
    m_data->setUndoRedoEnabled(false);
    m_data->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_data->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setPointSizeF(7.5);
    fixed.setBold(true);
    m_data->setFont(fixed);
    m_data->setGeometry(rect(4320, 105, 6930, 3495));

    connect(m_searchFor, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_recommended->setText(RecommendWhoisServer(text)); });
    connect(m_start, &QPushButton::clicked, this, &IspLookupView::startLookup);
    connect(m_abort, &QPushButton::clicked, this, &IspLookupView::abortLookup);
    connect(m_paste, &QPushButton::clicked, this, &IspLookupView::pasteAddress);
}

void IspLookupView::setBanner(const QPixmap& banner)
{
    m_banner->setPixmap(banner);
}

bool IspLookupView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_searchFor && event->type() == QEvent::MouseButtonDblClick) {
        m_searchFor->setSelection(0, int(m_searchFor->text().size()));
        // The double-click is consumed, so the default word selection does not undo the
        // select-all.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void IspLookupView::startLookup()
{
    const QString server = m_server->currentText();
    // With either field empty, a warning is shown and no query starts.
    if (server.isEmpty() || m_searchFor->text().isEmpty()) {
        MessageBox::show(window(), MessageBox::Warning, QStringLiteral("Tarvolt"),
                         QStringLiteral("You must specify all fields before beginning a ISP Lookup."));
        return;
    }
    if (m_searchFor->text().startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        m_searchFor->setText(m_searchFor->text().mid(4));

    // Cleared first, so m_breakDue and m_partialShown from the old answer cannot shape how the new
    // one is drawn.
    clearAnswer();
    m_query->start(server, m_searchFor->text());
    // Lets pending events, such as the cleared box's repaint, run before the log entry is written.
    QCoreApplication::processEvents();

    m_log.LogEvent(kCategory, QStringLiteral("Beginning ISP-Lookup for '") + m_searchFor->text() +
                                  QStringLiteral("' on '") + server + QStringLiteral("'"));
}

void IspLookupView::abortLookup()
{
    // The box keeps what has arrived; nothing else of the query is kept.
    m_query->abort();
    QCoreApplication::processEvents();
    m_log.LogEvent(kCategory, QStringLiteral("Aborted Lookup."));
}

void IspLookupView::pasteAddress()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive) || IsValidIP(text))
        m_searchFor->setText(text);
}

void IspLookupView::reportError()
{
    // The same text is shown and logged.
    MessageBox::show(window(), MessageBox::NoIcon, QStringLiteral("Tarvolt"), kErrorText);
    m_log.LogEvent(kCategory, kErrorText);
}

void IspLookupView::clearAnswer()
{
    m_answer = QString();
    m_partial = QString();
    // Must be reset with the box, or showLines would select back over text that is gone.
    m_partialShown = 0;
    m_breakDue = false;
    m_data->clear();
}

void IspLookupView::showLines(const QStringList& lines, const QString& partial)
{
    // The box shows every line on a line of its own: an LF already ends it
    // there (the CRs before it would only add empty lines), and a line cut
    // at the length limit is broken where it was cut once more text follows.
    QString shown;
    for (const QString& line : lines) {
        // m_answer keeps each line with CRLF. The box gets a break only before a line that follows
        // a piece cut at the length limit.
        m_answer += Whois::withCrLf(line);
        if (m_breakDue)
            shown += QLatin1Char('\n');
        shown += line;
        // For example, a cut piece "abc" with no LF sets m_breakDue, so the next line "def\n" is
        // drawn as "\n" then "def\n", and the box shows "abc" and "def" on separate lines.
        m_breakDue = !line.endsWith(QLatin1Char('\n'));
    }
    QString shownPartial = partial;
    shownPartial.remove(QLatin1Char('\r'));
    // An unfinished line after a cut piece takes its break now. Clearing m_breakDue keeps the
    // break from being added again when that line is finished.
    if (m_breakDue && !shownPartial.isEmpty()) {
        shown += QLatin1Char('\n');
        m_breakDue = false;
    }
    shown.remove(QLatin1Char('\r'));
    shown += shownPartial;
    // With nothing new and nothing to replace, the document is left alone.
    if (shown.isEmpty() && m_partialShown == 0)
        return;

    // Only the end of the document changes: the unfinished line shown
    // before is replaced by the new lines and the new unfinished line.
    QTextCursor cursor(m_data->document());
    cursor.movePosition(QTextCursor::End);
    if (m_partialShown > 0)
        cursor.setPosition(cursor.position() - int(m_partialShown), QTextCursor::KeepAnchor);
    cursor.insertText(shown);
    m_partial = partial;
    // Measured after CRs are removed, so it matches what was inserted; m_partial keeps the raw
    // text.
    m_partialShown = shownPartial.size();
}

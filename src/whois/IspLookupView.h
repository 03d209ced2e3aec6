#pragma once

#include "whois/WhoisQuery.h"

#include <QWidget>

#include <cstdint>

class EventLog;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The ISP-Lookup view (objectName "ISPLookupFrame"): whois server
// recommendation and whois query.
class IspLookupView : public QWidget
{
    Q_OBJECT
public:
    IspLookupView(EventLog& log, QWidget* parent = nullptr);
    ~IspLookupView() override;

    // Shows the shared banner picture at the view's left edge.
    void setBanner(const QPixmap& banner);

    // The button handlers.
    void startLookup();
    void abortLookup();
    void pasteAddress();

    // The answer as received, each line decoded on its own, with every LF
    // turned into CR LF (and the closing note when the answer was cut). The
    // answer box shows the same text line by line; it also breaks lines that
    // were cut at AnswerLines::kMaxLineBytes.
    QString answerText() const { return m_answer + m_partial; }

    // Bytes held for the running query besides the box's text: those of the
    // unfinished line (shown as it stands) and those the socket has read but
    // not handed over. Abort and the end of the answer bring it to 0.
    qint64 heldBytes() const;

    static constexpr qint64 kMaxAnswerBytes = WhoisQuery::kMaxAnswerBytes;
    // As WhoisQuery's.
    void setTimeouts(int connectMs, int idleMs);
    void setWhoisPort(std::uint16_t port);
    std::uint16_t whoisPort() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void reportError();
    void clearAnswer();
    // Appends finished lines to the answer and shows partial as the
    // unfinished last line, in place of the one shown before.
    void showLines(const QStringList& lines, const QString& partial);

    EventLog& m_log;
    WhoisQuery* m_query = nullptr;
    QString m_answer;
    QString m_partial;
    qsizetype m_partialShown = 0;
    // The last line shown was cut at the length limit: the box breaks it
    // before the next text.
    bool m_breakDue = false;

    QLabel* m_banner = nullptr;
    QLineEdit* m_searchFor = nullptr;
    QPushButton* m_paste = nullptr;
    QLabel* m_recommended = nullptr;
    QComboBox* m_server = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_abort = nullptr;
    QPlainTextEdit* m_data = nullptr;
};

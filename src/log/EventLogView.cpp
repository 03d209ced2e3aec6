#include "log/EventLogView.h"

#include "log/EventLog.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"

#include <QHeaderView>

EventLogView::EventLogView(EventLog& log, QWidget* parent) : QTableView(parent), m_log(log)
{
    setObjectName(QStringLiteral("frmLog"));
    setFont(tahoma(6.75));
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAutoScroll(false);
    setModel(&log);

    QHeaderView* head = horizontalHeader();
    head->setHighlightSections(false);
    head->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    head->setStretchLastSection(false);
    head->setSectionsClickable(true);
    head->setSortIndicatorShown(false);
    const int widths[] = {555, 1440, 1995, 12000};
    for (int c = 0; c < 4; ++c)
        head->resizeSection(c, Twips::px(widths[c]));
    connect(head, &QHeaderView::sectionClicked, this, [this](int column) {
        m_log.sort(column);
        horizontalHeader()->setSortIndicatorShown(true);
        horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
    });
    connect(&log, &EventLog::rowLogged, this, &EventLogView::selectLogged);
}

void EventLogView::selectLogged(int sourceRow)
{
    const int row = m_log.viewRowOf(sourceRow);
    if (row < 0)
        return;
    // select() rather than setCurrentIndex(): the latter scrolls to the row.
    selectionModel()->select(m_log.index(row, 0),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

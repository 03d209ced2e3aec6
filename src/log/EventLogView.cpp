#include "log/EventLogView.h"

#include "log/EventLog.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"

#include <QAccessible>
#include <QHeaderView>
#include <QItemSelectionModel>

#include <algorithm>
#include <utility>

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
    // The headers show no selection (the row header is hidden, the column
    // header does not highlight), yet with the table's selection model each
    // would work out where a newly selected row lies, which right after a
    // row was added means walking every row. They get one of their own.
    verticalHeader()->setSelectionModel(new QItemSelectionModel(&log, verticalHeader()));
    horizontalHeader()->setSelectionModel(new QItemSelectionModel(&log, horizontalHeader()));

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

    // Each added row makes the view lay its rows out again (once per pass of
    // the event loop), which repaints every row on screen. Rows above the
    // first added one do not move: only the rows from there down are
    // repainted, none at all while a flood adds rows below the ones shown.
    connect(&log, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int) {
        m_firstAdded = m_firstAdded < 0 ? first : std::min(m_firstAdded, first);
    });
    const auto anyOtherChange = [this] { m_otherChange = true; };
    connect(&log, &QAbstractItemModel::layoutChanged, this, anyOtherChange);
    connect(&log, &QAbstractItemModel::modelReset, this, anyOtherChange);
    connect(&log, &QAbstractItemModel::rowsRemoved, this, anyOtherChange);
    connect(&log, &QAbstractItemModel::dataChanged, this, anyOtherChange);
}

void EventLogView::doItemsLayout()
{
    const int firstAdded = std::exchange(m_firstAdded, -1);
    const bool otherChange = std::exchange(m_otherChange, false);
    if (firstAdded < 0 || otherChange) {
        QTableView::doItemsLayout();
        return;
    }
    QWidget* port = viewport();
    const bool wasDisabled = port->testAttribute(Qt::WA_UpdatesDisabled);
    port->setAttribute(Qt::WA_UpdatesDisabled, true);
    QTableView::doItemsLayout();
    port->setAttribute(Qt::WA_UpdatesDisabled, wasDisabled);
    if (firstAdded <= lastShownRow()) {
        const int top = std::max(firstAdded, firstShownRow()) * verticalHeader()->defaultSectionSize() -
                        verticalHeader()->offset();
        port->update(0, top, port->width(), port->height() - top);
    }
}

int EventLogView::firstShownRow() const
{
    const int height = verticalHeader()->defaultSectionSize();
    return height > 0 ? verticalHeader()->offset() / height : 0;
}

int EventLogView::lastShownRow() const
{
    const int height = verticalHeader()->defaultSectionSize();
    return height > 0 ? (verticalHeader()->offset() + viewport()->height()) / height : 0;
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

void EventLogView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // The base class finds the changed rows on screen through the header's
    // section positions, which after a row was added means walking every
    // row: per logged row, a cost that grows with the list. Rows here are all
    // one height and never hidden, so a row's place is its number times that
    // height; only the rows on screen are repainted. A screen reader is told
    // about selections, which the base class does.
    if (QAccessible::isActive()) {
        QTableView::selectionChanged(selected, deselected);
        return;
    }
    const int height = verticalHeader()->defaultSectionSize();
    const int offset = verticalHeader()->offset();
    const int first = firstShownRow();
    const int last = lastShownRow();
    for (const QItemSelection* selection : {&selected, &deselected}) {
        for (const QItemSelectionRange& range : *selection) {
            const int top = std::max(range.top(), first);
            const int bottom = std::min(range.bottom(), last);
            if (top <= bottom)
                viewport()->update(0, top * height - offset, viewport()->width(),
                                   (bottom - top + 1) * height);
        }
    }
}

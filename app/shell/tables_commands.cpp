/*
 * Connects each command signal of a center to one store operation and records every connection so
 * stop can undo them all; the destructor calls stop. Each handler checks a guarded store pointer
 * first, so a command arriving after the store is gone does nothing. The statistics command
 * prefers the selected cell's column to the find column.
 */
#include "tables_commands.hpp"

#include "csv_document_store.hpp"

namespace tarnix {

TablesCommandSink::TablesCommandSink(CsvDocumentStore* store, TablesCommandCenter* center)
    : store_(store) {
    using C = TablesCommandCenter;
    // Using the store as the connection's context makes Qt drop the connection if the store is
    // destroyed. The recorded handle lets stop cut it earlier.
    const auto on = [this, center](void (C::*signal)(), auto action) {
        observers_.append(QObject::connect(center, signal, store_, [this, action] {
            if (store_) action(*store_);
        }));
    };
    on(&C::tablesOpen, [](CsvDocumentStore& s) { s.openPanel(); });
    on(&C::tablesSave, [](CsvDocumentStore& s) { s.save(); });
    on(&C::tablesExport, [](CsvDocumentStore& s) { s.exportView(); });
    on(&C::tablesCancelExport, [](CsvDocumentStore& s) { s.cancelExport(); });
    on(&C::tablesToggleEdit, [](CsvDocumentStore& s) { s.toggleEditing(); });
    on(&C::tablesFind, [](CsvDocumentStore& s) { s.showFind(); });
    // Next and previous differ only in the first argument to step.
    on(&C::tablesFindNext, [](CsvDocumentStore& s) { s.step(true, true); });
    on(&C::tablesFindPrevious, [](CsvDocumentStore& s) { s.step(false, true); });
    on(&C::tablesGoTo, [](CsvDocumentStore& s) { s.showGoTo(); });
    on(&C::tablesColumnStats, [](CsvDocumentStore& s) { showColumnStats(s); });
    on(&C::tablesClearFilters, [](CsvDocumentStore& s) { s.clearFilters(); });
    on(&C::tablesReadUtf8, [](CsvDocumentStore& s) { s.setEncoding(QStringLiteral("utf-8")); });
    on(&C::tablesReadWindows1252,
       [](CsvDocumentStore& s) { s.setEncoding(QStringLiteral("windows-1252")); });
}

void TablesCommandSink::stop() {
    for (const QMetaObject::Connection& observer : observers_) QObject::disconnect(observer);
    observers_.clear();
}

void TablesCommandSink::showColumnStats(CsvDocumentStore& store) {
    // Without a document the command does nothing, not even a status message.
    if (!store.hasDocument()) return;
    std::optional<qint64> column;
    // A selected cell wins even when a find column also exists.
    if (store.selectedCell()) {
        column = store.selectedCell()->column;
    } else {
        column = store.findColumn();
    }
    if (!column) {
        store.setStatusText(
            QStringLiteral("Sélectionnez une cellule pour voir les statistiques de sa colonne"));
        return;
    }
    store.showStats(*column);
}

}  // namespace tarnix

// Editing: unlocking edit mode under its rules, storing cell edits in the engine, saving in
// place or discarding, and copying the selected cell.

#include "csv_document_store.hpp"
#include "engine_client.hpp"
#include "store_parts.hpp"

namespace tarnix {
namespace {

// Another program changed the file since it was read: writing the edits into it would replace
// what that program put there, so the engine wrote nothing. Say so in words of its own.
void refuseSaveOfChangedFile(StoreCore& core) {
    // checkChangedOnDisk is called before the status and the alert, and its result is not used
    // here. The status line is set even when there is no platform; only the alert needs one.
    core.checkChangedOnDisk();
    core.setStatus(QStringLiteral("Fichier modifié sur le disque : rien n'a été enregistré"));
    if (!core.platform) return;
    core.platform->runAlert(
        {QStringLiteral("Le fichier a été modifié sur le disque"),
         QStringLiteral("Un autre programme a modifié %1 depuis son ouverture. Rien n'a été "
                        "écrit : vos modifications restent non enregistrées. Rouvrez le fichier "
                        "pour lire sa version actuelle.")
             .arg(core.state.doc.fileName),
         {QStringLiteral("OK")}});
}

}  // namespace

// toggleEditing's refusal messages test these same conditions in turn, so a new condition here
// needs its own message there. setCell and save do not call this method; they check their own
// guards.
bool CsvDocumentStore::canEdit() const {
    return hasDocument() && state_.doc.isEditable && !state_.index.running &&
           !state_.doc.isLoading && !state_.sort.pending && !isFiltering();
}

void CsvDocumentStore::toggleEditing() {
    if (!hasDocument()) return;
    StoreCore& core = parts_->core;
    const DocumentState& doc = state_.doc;
    if (doc.isEditing) {
        // Leaving edit mode with unsaved changes asks first. Choice 0 saves, 1 discards, and any
        // other value keeps edit mode. That includes -1, which is used when there is no platform.
        if (doc.isDirty) {
            const AlertRequest alert{
                QStringLiteral("Enregistrer les modifications ?"),
                QStringLiteral("%1 comporte des modifications non enregistrées.").arg(doc.fileName),
                {QStringLiteral("Enregistrer"), QStringLiteral("Abandonner les modifications"),
                 QStringLiteral("Rester en édition")}};
            const int choice = core.platform ? core.platform->runAlert(alert) : -1;
            if (choice == 0) {
                save();
                // doc refers to state_.doc, so this reads the flag that save() just updated. A
                // refused or failed save leaves the document dirty, and edit mode stays on.
                if (doc.isDirty) return;
            } else if (choice == 1) {
                discardEdits();
            } else {
                return;
            }
        }
        // This point is reached after a successful save, after a discard, or when nothing was
        // dirty.
        core.assign(state_.doc.isEditing, false, &CsvDocumentStore::isEditingChanged);
        core.setStatus(QStringLiteral("Lecture seule"));
        return;
    }
    if (canEdit()) {
        core.assign(state_.doc.isEditing, true, &CsvDocumentStore::isEditingChanged);
        core.setStatus(
            QStringLiteral("Édition déverrouillée : double-clic pour modifier une cellule"));
    } else if (!doc.isEditable) {
        core.setStatus(QStringLiteral("Fichier Parquet : lecture seule, pas d'édition"));
    } else if (isFiltering()) {
        core.setStatus(QStringLiteral("Édition indisponible sous filtre : effacez les filtres"));
    } else if (!state_.sort.pending || state_.index.running) {
        core.setStatus(QStringLiteral("Édition disponible à la fin de l'indexation"));
    } else {
        core.setStatus(QStringLiteral("Édition disponible à la fin du tri"));
    }
}

void CsvDocumentStore::setCell(qint64 row, qint64 column, const QString& value) {
    StoreCore& core = parts_->core;
    TarnixTable* h = core.table();
    // Edits are accepted only in edit mode on a loaded table. The sort and filter checks below
    // give each refusal its own status.
    if (!h || state_.doc.isLoading || !state_.doc.isEditing) return;
    if (state_.sort.pending) {
        core.setStatus(QStringLiteral("Modification indisponible pendant le tri"));
        return;
    }
    if (isFiltering()) {
        core.setStatus(QStringLiteral("Modification indisponible sous filtre"));
        return;
    }
    // row is a position in the shown view, and the engine edits by source row. For example,
    // display row 3 of a sorted view may be file row 120.
    const qint64 r = sourceRowOf(row);
    // The UTF-8 bytes are kept in a local so that the pointer passed to the engine stays valid for
    // the call.
    const QByteArray bytes = value.toUtf8();
    // Every result other than TARNIX_EDIT_OK is reported as out of bounds.
    if (tarnix_csv_set_cell(h, r, column, bytes.constData()) != TARNIX_EDIT_OK) {
        core.setStatus(QStringLiteral("Modification refusée (hors bornes)"));
        return;
    }
    parts_->rows.cellEdited(r, column, value);
    parts_->rows.clearShown();
    parts_->document.refreshColumnTypes();
    // The dirty flag is read back from the engine rather than set to true, so it follows what the
    // engine reports after the edit.
    core.assign(state_.doc.isDirty, tarnix_csv_is_dirty(h) != 0, &CsvDocumentStore::isDirtyChanged);
    core.setStatus(QStringLiteral("Modifié, ⌘S pour enregistrer"));
    // The find job is restarted so that its matches reflect the edited text.
    parts_->find.restart();
}

void CsvDocumentStore::save() {
    StoreCore& core = parts_->core;
    TarnixTable* h = core.table();
    // Saving needs edit mode. Each engine result gets its own status, and only success clears the
    // dirty flag and rereads the file size.
    if (!h || state_.doc.isLoading || !state_.doc.isEditing) return;
    const int result = tarnix_csv_save(h);
    if (result == TARNIX_SAVE_OK) {
        core.assign(state_.doc.isDirty, false, &CsvDocumentStore::isDirtyChanged);
        core.assign(state_.doc.fileSize, tarnix_csv_file_size(h),
                    &CsvDocumentStore::fileSizeChanged);
        core.setStatus(QStringLiteral("Enregistré : ") + state_.doc.fileName);
    } else if (result == TARNIX_SAVE_INDEXING) {
        core.setStatus(QStringLiteral("Enregistrement disponible à la fin de l'indexation"));
    } else if (result == TARNIX_SAVE_CHANGED_ON_DISK) {
        refuseSaveOfChangedFile(core);
    } else {
        core.setStatus(QStringLiteral("Impossible d'enregistrer ") + state_.doc.fileName);
    }
}

void CsvDocumentStore::discardEdits() {
    StoreCore& core = parts_->core;
    TarnixTable* h = core.table();
    // Unlike save, this does not require edit mode. toggleEditing calls it while still editing.
    if (!h || state_.doc.isLoading) return;
    tarnix_csv_discard_edits(h);
    // The whole row cache is dropped and contentRevision is bumped, because any cell shown may
    // have held an edit.
    parts_->rows.clear();
    parts_->document.refreshColumnTypes();
    core.assign(state_.doc.isDirty, false, &CsvDocumentStore::isDirtyChanged);
    core.increment(state_.doc.contentRevision, &CsvDocumentStore::contentRevisionChanged);
    parts_->find.restart();
}

void CsvDocumentStore::copySelection() {
    const std::optional<CsvCellAddress>& cell = state_.view.selectedCell;
    DesktopPlatform* platform = parts_->core.platform.get();
    if (!hasDocument() || !cell) return;
    if (!platform) return;
    // The cell's address is passed to fullCellText as stored in the selection.
    platform->setClipboardText(fullCellText(cell->row, cell->column));
    parts_->core.setStatus(QStringLiteral("Cellule copiée"));
}

}  // namespace tarnix

// Editing: unlocking edit mode under its rules, storing cell edits in the engine, saving in
// place or discarding, and copying the selected cell.

#include "csv_document_store.hpp"

namespace tarnix {

bool CsvDocumentStore::canEdit() const {
    return handle_ && isEditable_ && !isIndexing_ && !isLoading_ && !pendingSort_ && !isFiltering();
}

void CsvDocumentStore::toggleEditing() {
    if (!handle_) return;
    if (isEditing_) {
        if (isDirty_) {
            const AlertRequest alert{
                QStringLiteral("Enregistrer les modifications ?"),
                QStringLiteral("%1 comporte des modifications non enregistrées.").arg(fileName_),
                {QStringLiteral("Enregistrer"), QStringLiteral("Abandonner les modifications"),
                 QStringLiteral("Rester en édition")}};
            const int choice = platform_ ? platform_->runAlert(alert) : -1;
            if (choice == 0) {
                save();
                if (isDirty_) return;
            } else if (choice == 1) {
                discardEdits();
            } else {
                return;
            }
        }
        assign(isEditing_, false, &CsvDocumentStore::isEditingChanged);
        setStatus(QStringLiteral("Lecture seule"));
        return;
    }
    if (canEdit()) {
        assign(isEditing_, true, &CsvDocumentStore::isEditingChanged);
        setStatus(QStringLiteral("Édition déverrouillée : double-clic pour modifier une cellule"));
    } else if (!isEditable_) {
        setStatus(QStringLiteral("Fichier Parquet : lecture seule, pas d'édition"));
    } else if (isFiltering()) {
        setStatus(QStringLiteral("Édition indisponible sous filtre : effacez les filtres"));
    } else if (!pendingSort_ || isIndexing_) {
        setStatus(QStringLiteral("Édition disponible à la fin de l'indexation"));
    } else {
        setStatus(QStringLiteral("Édition disponible à la fin du tri"));
    }
}

void CsvDocumentStore::setCell(qint64 row, qint64 column, const QString& value) {
    if (!handle_ || isLoading_ || !isEditing_) return;
    if (pendingSort_) {
        setStatus(QStringLiteral("Modification indisponible pendant le tri"));
        return;
    }
    if (isFiltering()) {
        setStatus(QStringLiteral("Modification indisponible sous filtre"));
        return;
    }
    TarnixTable* h = handle_.get();
    const qint64 r = sourceRowOf(row);
    const QByteArray bytes = value.toUtf8();
    if (tarnix_csv_set_cell(h, r, column, bytes.constData()) != TARNIX_EDIT_OK) {
        setStatus(QStringLiteral("Modification refusée (hors bornes)"));
        return;
    }
    const qint64 k = chunkKey(r / chunkRows(), column);
    const auto chunk = chunks_.find(k);
    if (chunk != chunks_.end()) {
        const qint64 i = r % chunkRows();
        const qint64 c = column % chunkColumns;
        // A value the cache would hold cut is read back from the engine, which cuts it.
        if (value.size() >= (cellBytes - 3) / 3) {
            chunks_.erase(chunk);
            chunkKeys_.removeOne(k);
        } else if (i < chunk->size() && c < chunk->at(i).size()) {
            (*chunk)[i][c] = value;
        }
    }
    clearSortedRows();
    refreshColumnTypes();
    assign(isDirty_, tarnix_csv_is_dirty(h) != 0, &CsvDocumentStore::isDirtyChanged);
    setStatus(QStringLiteral("Modifié, ⌘S pour enregistrer"));
    restartFind();
}

void CsvDocumentStore::save() {
    if (!handle_ || isLoading_ || !isEditing_) return;
    const int result = tarnix_csv_save(handle_.get());
    if (result == TARNIX_SAVE_OK) {
        assign(isDirty_, false, &CsvDocumentStore::isDirtyChanged);
        assign(fileSize_, tarnix_csv_file_size(handle_.get()), &CsvDocumentStore::fileSizeChanged);
        setStatus(QStringLiteral("Enregistré : ") + fileName_);
    } else if (result == TARNIX_SAVE_INDEXING) {
        setStatus(QStringLiteral("Enregistrement disponible à la fin de l'indexation"));
    } else if (result == TARNIX_SAVE_CHANGED_ON_DISK) {
        refuseSaveOfChangedFile();
    } else {
        setStatus(QStringLiteral("Impossible d'enregistrer ") + fileName_);
    }
}

// Another program changed the file since it was read: writing the edits into it would replace
// what that program put there, so the engine wrote nothing. Say so in words of its own.
void CsvDocumentStore::refuseSaveOfChangedFile() {
    checkChangedOnDisk();
    setStatus(QStringLiteral("Fichier modifié sur le disque : rien n'a été enregistré"));
    if (!platform_) return;
    platform_->runAlert(
        {QStringLiteral("Le fichier a été modifié sur le disque"),
         QStringLiteral("Un autre programme a modifié %1 depuis son ouverture. Rien n'a été "
                        "écrit : vos modifications restent non enregistrées. Rouvrez le fichier "
                        "pour lire sa version actuelle.")
             .arg(fileName_),
         {QStringLiteral("OK")}});
}

void CsvDocumentStore::discardEdits() {
    if (!handle_ || isLoading_) return;
    tarnix_csv_discard_edits(handle_.get());
    clearRowCaches();
    refreshColumnTypes();
    assign(isDirty_, false, &CsvDocumentStore::isDirtyChanged);
    increment(contentRevision_, &CsvDocumentStore::contentRevisionChanged);
    restartFind();
}

void CsvDocumentStore::copySelection() {
    if (!handle_ || !selectedCell_) return;
    if (!platform_) return;
    platform_->setClipboardText(fullCellText(selectedCell_->row, selectedCell_->column));
    setStatus(QStringLiteral("Cellule copiée"));
}

}  // namespace tarnix

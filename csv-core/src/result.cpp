/*
 * Turns system error codes into fixed French messages, optionally prefixed by a context such as a
 * path, and builds IoError values from them. system_error_text looks a code up in a fixed table
 * and falls back to a generic text carrying the number. from_errno joins that text to the context.
 * not_regular turns a file mode into an EISDIR or ENODEV error whose text names the kind of file.
 */
#include "csv_core/result.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>

namespace csv_core {
namespace {

// One table row pairing an errno value with its message; several codes may share the same text.
struct ErrorText {
    int code;
    const char* text;
};

// The program speaks French whatever the locale, so the C library's texts are never used.
constexpr std::array kErrorTexts = {
    ErrorText{EACCES, "permission refusée"},
    ErrorText{EPERM, "opération non permise"},
    ErrorText{ENOENT, "fichier ou dossier introuvable"},
    ErrorText{ENOTDIR, "un élément du chemin n'est pas un dossier"},
    ErrorText{EISDIR, "c'est un dossier"},
    ErrorText{ENODEV, "ce n'est pas un fichier ordinaire"},
    ErrorText{ENXIO, "périphérique introuvable"},
    ErrorText{ENOSPC, "plus de place sur le disque"},
    ErrorText{EDQUOT, "quota de disque dépassé"},
    ErrorText{EROFS, "système de fichiers en lecture seule"},
    ErrorText{ENAMETOOLONG, "nom trop long"},
    ErrorText{ELOOP, "trop de liens symboliques"},
    ErrorText{EIO, "erreur d'entrée-sortie du disque"},
    ErrorText{EFBIG, "fichier trop gros"},
    ErrorText{EOVERFLOW, "fichier trop gros"},
    ErrorText{ENOMEM, "mémoire insuffisante"},
    ErrorText{EMFILE, "trop de fichiers ouverts par le programme"},
    ErrorText{ENFILE, "trop de fichiers ouverts sur le système"},
    ErrorText{ETXTBSY, "fichier en cours d'utilisation"},
    ErrorText{EBUSY, "ressource occupée"},
    ErrorText{EEXIST, "le fichier existe déjà"},
    ErrorText{ENOTEMPTY, "dossier non vide"},
    ErrorText{EXDEV, "impossible entre deux systèmes de fichiers"},
    ErrorText{EMLINK, "trop de liens"},
    ErrorText{ESTALE, "fichier réseau devenu inaccessible"},
    ErrorText{EINVAL, "opération invalide"},
    ErrorText{EBADF, "descripteur de fichier invalide"},
    ErrorText{EAGAIN, "ressource momentanément indisponible"},
    ErrorText{EINTR, "opération interrompue"},
    ErrorText{EOPNOTSUPP, "opération non prise en charge"},
    ErrorText{ENOSYS, "opération non prise en charge"},
    ErrorText{ESPIPE, "accès direct impossible (tube ou socket)"},
    ErrorText{EPIPE, "tube rompu"},
    ErrorText{ECONNREFUSED, "connexion refusée"},
    ErrorText{ETIMEDOUT, "délai dépassé"},
    ErrorText{EADDRINUSE, "adresse déjà utilisée"},
};

// An empty context gives the bare text; otherwise the context comes first, so context a.csv and
// text T give "a.csv : T".
std::string with_context(const std::string& context, std::string text) {
    return context.empty() ? text : context + " : " + text;
}

}  // namespace

std::string system_error_text(int code) {
    // Linear search through the table, returning the first row whose code matches.
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code) return entry.text;
    }
    // A code absent from the table, say 9999, gives the generic prefix followed by "9999".
    return "erreur système " + std::to_string(code);
}

IoError IoError::from_errno(int code, const std::string& context) {
    // The numeric code is kept as given beside the composed message.
    return {code, with_context(context, system_error_text(code))};
}

IoError IoError::not_regular(uint32_t mode, const std::string& context) {
    // A directory reuses the EISDIR message instead of a kind-specific one.
    if (S_ISDIR(mode)) return from_errno(EISDIR, context);
    const char* what = S_ISFIFO(mode)                   ? "tube nommé (FIFO)"
                       : S_ISSOCK(mode)                 ? "socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "périphérique"
                                                        : nullptr;
    // Any other mode, such as a symlink or a regular file, gets the plain ENODEV table text.
    if (what == nullptr) return from_errno(ENODEV, context);
    // FIFOs, sockets and devices keep ENODEV as code but name their kind in the text.
    return {ENODEV, with_context(context, std::string(what) + ", pas un fichier ordinaire")};
}

}  // namespace csv_core

#include "demo_data.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace tarnix_tools {
namespace {

// Our own generator rather than <random>'s distributions, whose output is allowed to differ between
// standard library versions: the demo file must be the same bytes everywhere.
class SplitMix64 {
  public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // A value in [0, n): the top 32 bits scaled, close enough to uniform for demo data.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(((next() >> 32) * n) >> 32); }
    template <size_t N>
    std::string_view pick(const std::array<std::string_view, N>& items) {
        return items[below(static_cast<uint32_t>(N))];
    }

  private:
    uint64_t state_;
};

constexpr std::array<std::string_view, 40> kFirstNames = {
    "Zoé",     "Hélène",   "Jérôme",   "François", "Noël",    "Chloé",  "Mélanie", "Aurélie",
    "Benoît",  "Gaëlle",   "Loïc",     "Cécile",   "Agnès",   "Inès",   "Joël",    "Anaïs",
    "Léa",     "Théo",     "Raphaël",  "Maël",     "Clément", "Céline", "Estelle", "Jean-Noël",
    "Thérèse", "Stéphane", "Frédéric", "Valérie",  "Émilie",  "Éric",   "Marie",   "Lucas",
    "Camille", "Hugo",     "Manon",    "Louis",    "Zoë",     "Björn",  "Ophélie", "Rémi"};

constexpr std::array<std::string_view, 36> kLastNames = {
    "Lefèvre",  "Côté",     "Dupré",    "Leclère", "Bréhier", "Ménard",    "Fontaine", "Moreau",
    "Rousseau", "Lemaître", "Gauthier", "Bégué",   "Mercier", "Chevalier", "Hébert",   "Lebœuf",
    "Noël",     "Séguin",   "Thibault", "Giraud",  "Faure",   "Boileau",   "Delaunay", "Besnard",
    "Duchêne",  "Lévêque",  "Éluard",   "Martin",  "Bernard", "Petit",     "Durand",   "Lefèbvre",
    "Garnier",  "Pérez",    "Nguyễn",   "Da Silva"};

constexpr std::array<std::string_view, 6> kCompanies = {
    "SARL Côté & Fils", "Boulangerie Lefèvre", "Établissements Ménard",
    "Crêperie du Port", "Café de la Gare",     "Librairie Œcuménique"};

struct City {
    std::string_view name;
    uint32_t postal_code;  // first code of the city
    uint32_t districts;    // consecutive codes it spans (Paris 75001 to 75020...)
};

constexpr std::array<City, 36> kCities = {{
    {"Paris", 75001, 20},
    {"Lyon", 69001, 9},
    {"Marseille", 13001, 16},
    {"Saint-Étienne", 42000, 1},
    {"Besançon", 25000, 1},
    {"Orléans", 45000, 1},
    {"Nîmes", 30000, 1},
    {"Angoulême", 16000, 1},
    {"Périgueux", 24000, 1},
    {"Mâcon", 71000, 1},
    {"Sète", 34200, 1},
    {"Épinal", 88000, 1},
    {"Fréjus", 83600, 1},
    {"Châlons-en-Champagne", 51000, 1},
    {"Aix-en-Provence", 13090, 1},
    {"Évry-Courcouronnes", 91000, 1},
    {"Nice", 6000, 1},
    {"Ajaccio", 20000, 1},
    {"Béziers", 34500, 1},
    {"Clermont-Ferrand", 63000, 1},
    {"Le Mans", 72000, 1},
    {"Rouen", 76000, 1},
    {"Caen", 14000, 1},
    {"Brest", 29200, 1},
    {"Reims", 51100, 1},
    {"Toulouse", 31000, 1},
    {"Nantes", 44000, 1},
    {"Bordeaux", 33000, 1},
    {"Lille", 59000, 1},
    {"Strasbourg", 67000, 1},
    {"Grenoble", 38000, 1},
    {"Montpellier", 34000, 1},
    {"Chambéry", 73000, 1},
    {"Créteil", 94000, 1},
    {"Pointe-à-Pitre", 97110, 1},
    {"Saint-Denis", 97400, 1},
}};

// Comments that need no quoting: no delimiter, quote or line break.
constexpr std::array<std::string_view, 20> kPlainComments = {
    "RAS",
    "Livraison rapide",
    "Client fidèle depuis 2015",
    "Paiement reçu par virement",
    "Colis déposé chez le gardien",
    "Facture envoyée par e-mail",
    "Remise de 10 % appliquée",
    "Très satisfait 👍",
    "Commande passée par téléphone",
    "Adresse à vérifier",
    "Produit conforme à la description",
    "Retour accepté sous 30 jours",
    "Erreur de saisie corrigée",
    "Œuvre livrée avec son certificat d’authenticité",
    "À livrer après 18 h",
    "Déjà réglé en espèces",
    "Préférence : livraison le samedi matin uniquement si possible",
    "Geste commercial accordé",
    "Client injoignable",
    "Article en rupture — réassort prévu"};

// Comments holding the delimiter, so quoted in the file.
constexpr std::array<std::string_view, 12> kCommaComments = {
    "Livré en retard, client prévenu",
    "Emballage abîmé, produit intact",
    "Paiement en trois fois, première échéance réglée",
    "Relancé le 12/03, sans réponse",
    "Client absent, nouvel essai demain",
    "Remboursement partiel, geste commercial",
    "Taille M, couleur bleu marine",
    "Voir avec Hélène, service après-vente",
    "Colis reçu, mais notice manquante",
    "Fragile, ne pas empiler",
    "Adresse : 3, place de l’Église",
    "Oui, non, peut-être : le client hésite encore entre les deux modèles proposés"};

// Comments holding quotes (written doubled in the file) and the delimiter.
constexpr std::array<std::string_view, 5> kQuoteComments = {
    "Le client dit \"parfait\", rien à signaler", "Mention \"fragile\" ajoutée, colis renforcé",
    "Réclamation \"article manquant\", en cours", "Objet du mail : \"Re: commande\", à traiter",
    "Surnommé \"le Grand\", livraison au 2e étage"};

// Comments holding a line break (and the delimiter), quoted.
constexpr std::array<std::string_view, 4> kMultilineComments = {
    "Première ligne du message,\nseconde ligne après un retour",
    "Adresse de livraison :\n12, rue de la Paix", "Appel du client, à rappeler\nvers 14 h",
    "Bon de commande joint.\nSignature : F. Côté, gérant"};

constexpr std::array<std::string_view, 6> kStatuses = {"payée",  "en attente", "expédiée",
                                                       "livrée", "annulée",    "remboursée"};
// Cumulative weights (per hundred) of the statuses above.
constexpr std::array<uint32_t, 6> kStatusWeights = {40, 55, 70, 90, 95, 100};

constexpr uint64_t kWriteChunk = 8u << 20;

void append_uint(std::string& out, uint64_t value) {
    char digits[24];
    const auto res = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, res.ptr);
}

// `value` with leading zeros up to `width` digits.
void append_padded(std::string& out, uint64_t value, size_t width) {
    char digits[24];
    const auto res = std::to_chars(digits, digits + sizeof digits, value);
    const auto len = static_cast<size_t>(res.ptr - digits);
    if (len < width) out.append(width - len, '0');
    out.append(digits, len);
}

void append_quoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

uint32_t days_in_month(uint32_t year, uint32_t month) {
    constexpr std::array<uint32_t, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Appends rows one at a time; the same seed always gives the same rows.
class RowMaker {
  public:
    explicit RowMaker(uint64_t seed) : rng_(seed) {}

    void append_row(std::string& out) {
        append_uint(out, ++id_);
        out.push_back(',');
        append_date(out);
        out.push_back(',');
        append_client(out);
        out.push_back(',');
        append_city(out);
        out.push_back(',');
        const size_t status = pick_status();
        append_amount(out, status);
        out.push_back(',');
        append_quantity(out);
        out.push_back(',');
        out.append(kStatuses[status]);
        out.push_back(',');
        append_comment(out);
        out.push_back('\n');
    }

  private:
    void append_date(std::string& out) {
        const uint32_t year = 2021 + rng_.below(5);
        const uint32_t month = 1 + rng_.below(12);
        const uint32_t day = 1 + rng_.below(days_in_month(year, month));
        append_uint(out, year);
        out.push_back('-');
        append_padded(out, month, 2);
        out.push_back('-');
        append_padded(out, day, 2);
    }

    void append_client(std::string& out) {
        if (rng_.below(50) == 0) {
            out.append(rng_.pick(kCompanies));
            return;
        }
        out.append(rng_.pick(kFirstNames));
        out.push_back(' ');
        out.append(rng_.pick(kLastNames));
    }

    // City and postal code; a quarter of the orders come from Paris.
    void append_city(std::string& out) {
        const City& city = rng_.below(4) == 0
                               ? kCities[0]
                               : kCities[rng_.below(static_cast<uint32_t>(kCities.size()))];
        out.append(city.name);
        out.push_back(',');
        append_padded(out, city.postal_code + rng_.below(city.districts), 5);
    }

    size_t pick_status() {
        const uint32_t roll = rng_.below(100);
        size_t status = 0;
        while (roll >= kStatusWeights[status]) ++status;
        return status;
    }

    // Refunds are negative, some cancelled or pending orders have no amount yet, and a few credit
    // notes elsewhere are negative too.
    void append_amount(std::string& out, size_t status) {
        const std::string_view name = kStatuses[status];
        const bool refund = name == "remboursée";
        const bool no_amount_yet = (name == "annulée" && rng_.below(2) == 0) ||
                                   (name == "en attente" && rng_.below(8) == 0);
        if (no_amount_yet) return;
        const bool credit_note = refund || rng_.below(100) == 0;
        const uint64_t cents =
            rng_.below(10) == 0 ? 100 + rng_.below(1'000'000) : 100 + rng_.below(50'000);
        if (credit_note) out.push_back('-');
        append_uint(out, cents / 100);
        out.push_back('.');
        append_padded(out, cents % 100, 2);
    }

    void append_quantity(std::string& out) {
        const uint32_t roll = rng_.below(200);
        if (roll == 0) return;  // not filled in
        append_uint(out, roll < 10 ? 1 + rng_.below(500) : 1 + rng_.below(12));
    }

    // About 10% quoted because of a comma; among them 1% of all rows hold doubled quotes and 0.5% a
    // line break. A third is empty. Some carry a reference number so values are not all alike.
    void append_comment(std::string& out) {
        const uint32_t roll = rng_.below(1000);
        if (roll < 5) {
            append_quoted(out, rng_.pick(kMultilineComments));
        } else if (roll < 15) {
            append_quoted(out, rng_.pick(kQuoteComments));
        } else if (roll < 100) {
            append_quoted(out, rng_.pick(kCommaComments));
        } else if (roll < 430) {
            return;
        } else {
            out.append(rng_.pick(kPlainComments));
            if (rng_.below(4) == 0) {
                out.append(" (réf. ");
                append_padded(out, rng_.below(100'000), 5);
                out.push_back(')');
            }
        }
    }

    SplitMix64 rng_;
    uint64_t id_ = 0;
};

bool write_all(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool fail(const std::string& what, const std::string& tmp, int fd, std::string* error) {
    const int code = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    if (error != nullptr) *error = what + ": " + std::strerror(code);
    return false;
}

}  // namespace

std::string demo_csv_bytes(uint64_t target_bytes, uint64_t seed) {
    RowMaker rows(seed);
    std::string out(kDemoHeader);
    out.push_back('\n');
    do {
        rows.append_row(out);
    } while (out.size() < target_bytes);
    return out;
}

bool write_demo_csv(const std::string& path, uint64_t target_bytes, uint64_t seed,
                    std::string* error) {
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("cannot create " + tmp, tmp, -1, error);

    RowMaker rows(seed);
    std::string chunk;
    chunk.reserve(kWriteChunk + 4096);
    chunk.append(kDemoHeader);
    chunk.push_back('\n');
    uint64_t flushed = 0;
    do {
        rows.append_row(chunk);
        if (chunk.size() >= kWriteChunk) {
            if (!write_all(fd, chunk)) return fail("cannot write " + tmp, tmp, fd, error);
            flushed += chunk.size();
            chunk.clear();
        }
    } while (flushed + chunk.size() < target_bytes);

    if (!write_all(fd, chunk)) return fail("cannot write " + tmp, tmp, fd, error);
    if (::close(fd) != 0) return fail("cannot write " + tmp, tmp, -1, error);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        return fail("cannot rename " + tmp + " to " + path, tmp, -1, error);
    }
    return true;
}

}  // namespace tarnix_tools

#pragma once
// The Italian tax code (codice fiscale) of a person, computed the way the
// tax office does from surname, first name, sex, date and place of birth, so
// the demo athletes carry codes of the right shape with a valid check letter.
// The demo only; the program itself stores whatever the user types.

#include <string>
#include <string_view>

#include "archive/date.h"

namespace cm::install {

// surname and name: letters (accented Italian vowels and apostrophes are
// allowed: accents fold to the plain letter, other characters are skipped);
// sesso "M" or "F"; comune: the four-character cadastral code of the place
// of birth (e.g. "H501" Roma). 16 upper-case characters.
std::string CodiceFiscale(std::string_view surname, std::string_view name, std::string_view sesso, Date birth,
                          std::string_view comune);

// The check letter of the first 15 characters of a code.
char CodiceFiscaleCheck(std::string_view first15);

// Upper-case ASCII letters of text: à, è, é, ì, ò, ù (UTF-8) fold to their
// plain letters, every other non-letter is dropped.
std::string FoldLetters(std::string_view text);

}  // namespace cm::install

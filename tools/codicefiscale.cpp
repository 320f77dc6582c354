/*
 * Builds a 16-character Italian tax code from surname, first name, sex, birth date and place code.
 * FoldLetters first reduces each name to upper-case ASCII letters. The consonants of each name,
 * then its vowels, padded with X, give six letters. Birth year, month letter and day, with women's
 * days raised by 40, give five more, and the place code adds four. CodiceFiscaleCheck then derives
 * the sixteenth character from those fifteen.
 */
#include "tools/codicefiscale.h"

#include <cctype>
#include <cstdio>

namespace cm::install {

namespace {

// Called only on FoldLetters output, so only upper-case vowels need testing.
bool IsVowel(char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U'; }

std::string Consonants(const std::string& s) {
  std::string out;
  for (char c : s)
    if (!IsVowel(c)) out += c;
  return out;
}

std::string Vowels(const std::string& s) {
  std::string out;
  for (char c : s)
    if (IsVowel(c)) out += c;
  return out;
}

// Pads short inputs with X: "FO" becomes "FOXXX", which gives "FOX".
std::string Three(std::string s) {
  s += "XXX";
  return s.substr(0, 3);
}

}  // namespace

// Uses std::isalpha in the default locale, so blanks and apostrophes are dropped: "D'Angelo" gives
// "DANGELO".
std::string FoldLetters(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isalpha(c)) {
      out += static_cast<char>(std::toupper(c));
    } else if ((c == 0xC3) && i + 1 < text.size()) {
      // Two-byte UTF-8 letters with a grave or acute accent.
      unsigned char d = static_cast<unsigned char>(text[++i]) | 0x20;  // lower-case form
      switch (d) {
        case 0xA0: out += 'A'; break;  // à
        case 0xA8:
        case 0xA9: out += 'E'; break;  // è é
        case 0xAC: out += 'I'; break;  // ì
        case 0xB2: out += 'O'; break;  // ò
        case 0xB9: out += 'U'; break;  // ù
        default: break;
      }
    }
  }
  return out;
}

char CodiceFiscaleCheck(std::string_view first15) {
  // Values of the characters in odd positions (1st, 3rd, ...): digits 0-9
  // count as the letters A-J.
  static const int kOdd[26] = {1, 0, 5, 7, 9, 13, 15, 17, 19, 21, 2, 4, 18, 20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
  int sum = 0;
  // Only the first 15 characters count, even in a longer string.
  for (size_t i = 0; i < first15.size() && i < 15; ++i) {
    char c = first15[i];
    // A digit uses the same index as the letter in the same position from A, so '3' counts as 'D'.
    int idx = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A';
    // Even i means the 1st, 3rd and later positions, which use the table; the other positions add
    // their index as it is.
    sum += (i % 2 == 0) ? kOdd[idx] : idx;
  }
  return static_cast<char>('A' + sum % 26);
}

std::string CodiceFiscale(std::string_view surname, std::string_view name, std::string_view sesso, Date birth,
                          std::string_view comune) {
  const std::string s = FoldLetters(surname);
  const std::string n = FoldLetters(name);
  std::string code = Three(Consonants(s) + Vowels(s));
  std::string nc = Consonants(n);
  // When a first name has four or more consonants, the 1st, 3rd and 4th are taken: "Giuseppe" has
  // G,S,P,P, so the code is "GPP".
  code += nc.size() >= 4 ? std::string{nc[0], nc[2], nc[3]} : Three(nc + Vowels(n));
  static const char kMonths[] = "ABCDEHLMPRST";
  // A woman born on the 5th gets day 45.
  int day = birth.day + (sesso == "F" ? 40 : 0);
  char buf[8];
  // Born 5 March 1985, male, this gives "85C05".
  snprintf(buf, sizeof buf, "%02d%c%02d", birth.year % 100, kMonths[(birth.month - 1) % 12], day);
  code += buf;
  code += comune;
  // Appends the check letter computed from the 15 characters built so far.
  code += CodiceFiscaleCheck(code);
  return code;
}

}  // namespace cm::install

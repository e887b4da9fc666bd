// File names shown in messages: quoted as `name' with back-slash escapes,
// or left unquoted with only their control characters escaped, in reusable
// per-slot buffers. Whatever shows a name on a terminal asks
// next_name_unit what a control character is, so that no route lets one
// through that another stops.
#pragma once

#include <bitset>
#include <cstddef>

enum class quoting_style { locale };

struct quote_settings {
  quoting_style style = quoting_style::locale;
  std::bitset<256> escape_also;  // extra bytes to precede by a back-slash
};

// One unit of a name as a terminal takes it: a control character to be
// escaped, or a character (or a stray byte) to be shown. Control characters
// are C0 (0x00-0x1f), DEL (0x7f) and C1, as its UTF-8 encoding (0xc2
// 0x80-0x9f) and as a raw byte (0x80-0x9f). Where the charset is UTF-8, a
// byte 0x80-0x9f inside a well-formed character of several bytes belongs to
// that character, and a well-formed character the locale does not print
// (mbrtowc, then iswprint: U+2028, a code point not assigned) is escaped as
// a control is; elsewhere every such byte is a C1 control, as an 8-bit
// terminal obeys it. A byte that begins no well-formed character (overlong,
// a surrogate, beyond U+10FFFF, cut short) is a unit of its own. `remaining`
// (at least 1) is the bytes left in `text`. `utf8` is true only where the
// locale selected for character types is UTF-8, which decides what prints.
//   "a"            => {1, no}     "\x1b[2J"     => {1, control}
//   "\x7f"         => {1, control}
//   "\x9b"         => {1, control}  "\xc2\x85"  => {2, control}
//   "\xc2\xa9"     => {2, no} where UTF-8, else {1, no} (the sign \u00a9)
//   "\xe6\x97\xa5" => {3, no} where UTF-8, else {1, no} then {1, control}
//   "\xe2\x80\xa8" => {3, control} where UTF-8 (the line separator)
//   "\xed\xa0\x80" => {1, no} (a surrogate is no character)
//   "\xc2" at the end => {1, no}
struct name_unit {
  std::size_t length;
  bool control;
};
name_unit next_name_unit(const char* text, std::size_t remaining, bool utf8);
// The same in the charset of the locale the tool selected.
name_unit next_name_unit(const char* text, std::size_t remaining);

// Quotes `input` (its first `length` bytes, or up to its NUL when `length`
// is null) into `buffer`, writing at most `size` bytes. Returns the full
// length of the quoted text without terminator; a terminator is added when
// that length is less than `size`, so size 0 only measures. A control
// character (next_name_unit, in the locale's charset) and every other byte
// that is not printable ASCII come out as back-slash escapes, except that in
// a UTF-8 locale a printable character of several bytes is shown as it is;
// so the text is printable ASCII throughout in the C locale, and printable
// in the locale's charset in a UTF-8 one.
//   it's       => `it\'s'
//   ""         => `'
//   a\b        => `a\\b'
//   "\x01"     => `\001'
//   "\x1b[2J"  => `\033[2J'
//   "\xc2\x9b" => `\302\233'
//   "\xc3\x96land" => C locale: `\303\226land'    UTF-8 locale: `Öland'
//   "\xc2\x85"     => `\302\205' in every locale (C1, encoded)
//   "\xc3"         => `\303' in every locale (cut short)
//   "\xc0\xaf"     => `\300\257' in every locale (overlong)
std::size_t quote_into_buffer(char* buffer, std::size_t size, const char* input,
                              const std::size_t* length, const quote_settings& settings);

// As quote_into_buffer, for a name shown without quotes: each byte of a
// control character (next_name_unit, in the locale's charset, so in a UTF-8
// locale a character it does not print too) becomes a back-slash escape (a
// letter where one exists, else three octal digits), and every other byte
// stays as it is, so names in the user's script stay readable and a name
// without controls is unchanged. In a UTF-8 locale:
//   a/b         => a/b
//   "a\nb"      => a\nb
//   "\x1b]0;x\a" => \033]0;x\a
//   "\x9b" "\xc2\x9b" => \233\302\233
//   "\xc2\xa9"  => "\xc2\xa9" (unchanged)
//   "\x7f"      => \177
//   "\xe6\x97\xa5" => unchanged (in the C locale: "\xe6" \227 "\xa5")
std::size_t escape_into_buffer(char* buffer, std::size_t size, const char* input,
                               const std::size_t* length);

// `name` quoted in slot 0; valid until the next request on slot 0.
const char* quote_name(const char* name);

// `name` quoted in `slot`; valid until the next request on that slot. A
// message naming two files quotes the first in slot 0, the second in slot 1.
// Keeps errno, even when a slot grows, so a call may take errno and quoted
// names as arguments in any order of evaluation.
const char* quote_name_in_slot(int slot, const char* name);

// `name` with its control characters escaped (escape_into_buffer), for the
// messages that show a name unquoted; slots and errno as for
// quote_name_in_slot, whose slots these are.
const char* escape_name_in_slot(int slot, const char* name);
inline const char* escape_name(const char* name) { return escape_name_in_slot(0, name); }

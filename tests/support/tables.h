#ifndef DBFSHORT_TESTS_SUPPORT_TABLES_H_
#define DBFSHORT_TESTS_SUPPORT_TABLES_H_

// The tables the tests place, by name: header-only, so that every test
// binary says "a keyed table" the same way.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace dbfshort::testing_support {

// Table names, one of each form, in walk order.
inline constexpr char kCoditopoTable[] = "coditopo_07ca.dbf";
inline constexpr char kCasTable[] = "vornex42cas_01ca.dbf";
inline constexpr char kKeyedTable[] = "vornex42dg1fAB12an00001.dbf";

// Their short names.
inline constexpr char kCoditopoCopy[] = "coditopo.dbf";
inline constexpr char kCasCopy[] = "cas.dbf";
inline constexpr char kKeyedCopy[] = "fAB12an.dbf";

// Those three with their short names, in walk order.
struct TableAndShortName {
  const char* name;
  const char* short_name;
};
inline constexpr TableAndShortName kTablesOfEachForm[] = {
    {kCoditopoTable, kCoditopoCopy},
    {kCasTable, kCasCopy},
    {kKeyedTable, kKeyedCopy}};

// Keyed tables told apart by a number (0 to 9999), in walk order, and
// their short names.
inline std::string NumberedTable(int number) {
  char name[64];
  std::snprintf(name, sizeof name, "vornex42dg1f%04dan00001.dbf", number);
  return name;
}
inline std::string NumberedCopy(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "f%04dan.dbf", number);
  return name;
}

// What AddTable writes into a table unless told otherwise: text that names
// it, so that copies can be told apart.
inline std::string TableContent(const std::string& name) {
  return "table " + name;
}

// Writes the table `name` into `folder`, holding `content`.
inline void AddTable(const std::filesystem::path& folder,
                     const std::string& name, const std::string& content) {
  std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file) throw std::runtime_error("cannot write " + name);
}
inline void AddTable(const std::filesystem::path& folder,
                     const std::string& name) {
  AddTable(folder, name, TableContent(name));
}

}  // namespace dbfshort::testing_support

#endif  // DBFSHORT_TESTS_SUPPORT_TABLES_H_

#include "lib/command_table.hpp"

#include <algorithm>

namespace orvalix::host {

void CommandTable::add_async(std::string name, AsyncCommand body) {
  entries_.push_back(Entry{std::move(name), std::move(body), nullptr, nullptr});
}

void CommandTable::add_async_for_page(std::string name, PageCommand body) {
  entries_.push_back(Entry{std::move(name), nullptr, nullptr, std::move(body)});
}

void CommandTable::add_sync(std::string name, SyncCommand body) {
  entries_.push_back(Entry{std::move(name), nullptr, std::move(body), nullptr});
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  // Length first, then the bytes: a name that differs in case or misses its
  // last letter is simply not found.
  for (const Entry& e : entries_) {
    if (e.name.size() == name.size() && e.name == name) return &e;
  }
  return nullptr;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) out.push_back(e.name);
  return out;
}

CommandTable build_command_table(shell::HeldValues& held) {
  CommandTable table;
  register_window_commands(table);
  register_smtp_commands(table);
  register_imap_commands(table);
  register_imap_write_commands(table);
  register_imap_fetch_commands(table, held);
  register_oauth_commands(table);
  return table;
}

}  // namespace orvalix::host

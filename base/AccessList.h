// Who may change a folder: the installer trusts what lies in a folder, and puts a
// shortcut where every user finds it, only where no program of an ordinary user
// could have written or could redirect it.
#pragma once

#include <windows.h>

// True when the descriptor lets only administrators, the system and the system's
// installer service write, delete or change what it protects (an ACE inherited by
// the entries within only, such as CREATOR OWNER's on Program Files, is not its
// own), and one of them owns it (an owner may rewrite the access list).
bool LetsOnlyAdministratorsWrite(PSECURITY_DESCRIPTOR descriptor);

// The same for the open entry `entry` (opened with READ_CONTROL), read from the
// system. Wine keeps no access list and gives every entry to the user: there it
// is always false.
bool OnlyAdministratorsWrite(HANDLE entry);

// A test's stand-in for the read above, where the system keeps no access list;
// returns the one it replaces (null: the system's).
using AccessListRead = bool (*)(HANDLE entry);
AccessListRead ReplaceAccessListRead(AccessListRead read);

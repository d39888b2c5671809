#pragma once
// The per-user runtime folder that Qt asks the environment for
// (XDG_RUNTIME_DIR). Where a session gives none (a container, ssh, a batch
// job), Qt makes its own folder in /tmp and warns on stderr each start; the
// window and the ROC picture call this first, so the folder is there and
// named, and nothing is printed.
//
// When XDG_RUNTIME_DIR is unset or empty: makes /tmp/runtime-<uid> (mode
// 0700) unless it is there, and sets XDG_RUNTIME_DIR to it when it is a real
// folder (not a link) of this user with no access for others. Otherwise
// leaves the environment alone (Qt then says what is wrong with the folder).
void provideRuntimeDir();

#pragma once
// The process's "ANSI" and "OEM" code pages. On Linux they are settings of this library: 1252 and
// 437 unless the environment (VARNOCK_ANSI_CODEPAGE, VARNOCK_OEM_CODEPAGE, read at first use)
// names another page, or a setter replaced them. Safe to call from several threads.

namespace varnock {

// The ANSI code page: the setter's value, else the environment's, else 1252.
int ansiCodePage();
// The OEM code page: the setter's value, else the environment's, else 437.
int oemCodePage();
// Replaces the ANSI code page for the whole process; a value outside 1..65535 is ignored.
void setAnsiCodePage(int codePage);
// Replaces the OEM code page for the whole process; a value outside 1..65535 is ignored.
void setOemCodePage(int codePage);

} // namespace varnock

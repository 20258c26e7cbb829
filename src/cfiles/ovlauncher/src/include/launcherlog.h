#ifndef LAUNCHERLOG_H
#define LAUNCHERLOG_H

// The process log that the launcher's services write to. The launcher program
// makes it at start and hands it over here; until then (and in programs that
// hand none over) nothing is logged.

class OVLog;

void setLauncherLog(OVLog *log);
OVLog *launcherLog();

#endif

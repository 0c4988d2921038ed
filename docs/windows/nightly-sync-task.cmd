@echo off
rem Creates a Task Scheduler task that backs up every DVR of the host list each night at 02:30:
rem the last 25 hours (an hour of overlap costs nothing, the ledger skips what is complete),
rem into D:\dvr, with a report of the run in D:\dvr\last-sync.csv. Run it once in a command
rem prompt as the user the task should run as; edit the folders first. The task runs whether
rem or not that user is logged on (/RU with /RP * asks for the password once).
rem
rem The DVRs' passwords: "dvrfetch-cli accounts set ADDRESS --user NAME --password-stdin" for
rem each DVR with its own account, and DVRFETCH_PASSWORD in that user's environment variables
rem for the default account.

set DVRFETCH=%~dp0dvrfetch-cli.exe
schtasks /Create /TN "dvrfetch nightly sync" /SC DAILY /ST 02:30 /RL LIMITED /RU "%USERNAME%" /RP * ^
  /TR "\"%DVRFETCH%\" sync --hosts-file D:\dvr\IPAddress.dat --since 25h --out D:\dvr --report D:\dvr\last-sync.csv"

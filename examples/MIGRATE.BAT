@echo off
rem MIGRATE OLD NEW: converts every kind of data of a 2.41 system in OLD
rem into NEW, in the order the README gives, then checks NEW with tamdump.
rem It runs from inside NEW, so that limits.dat and stats.dat, which tamup
rem writes to the current folder, land in the new system too. It stops at the
rem first conversion that fails, with that conversion's exit status.
rem
rem TAMUP and TAMDUMP name the programs (default tamup and tamdump, found on
rem the PATH); set TAMUP=tamup240 to convert a 2.40 system.

if "%~2"=="" goto usage
setlocal
if not defined TAMUP set TAMUP=tamup
if not defined TAMDUMP set TAMDUMP=tamdump
rem OLD in full and without its closing backslash, which is added where it is
rem passed on: doubled before a closing quote, it reaches tamup as one.
set OLD=%~f1
if "%OLD:~-1%"=="\" set OLD=%OLD:~0,-1%
set NEW=%~f2
if not exist "%NEW%\" mkdir "%NEW%"
if not exist "%NEW%\" exit /b 2
pushd "%NEW%"

rem One line a kind rather than a loop: not every command interpreter ends
rem a loop that a goto leaves.
call :convert msg
if errorlevel 1 goto failed
call :convert echolink
if errorlevel 1 goto failed
call :convert file
if errorlevel 1 goto failed
call :convert filelink
if errorlevel 1 goto failed
call :convert sched
if errorlevel 1 goto failed
call :convert users
if errorlevel 1 goto failed
call :convert limits
if errorlevel 1 goto failed
call :convert nodes
if errorlevel 1 goto failed
call :convert packers
if errorlevel 1 goto failed

echo %TAMDUMP% --check .\
"%TAMDUMP%" --check .\
set STATUS=%ERRORLEVEL%
popd
exit /b %STATUS%

:convert
echo %TAMUP% %1 %OLD%\
"%TAMUP%" %1 "%OLD%\\"
exit /b %ERRORLEVEL%

:failed
set STATUS=%ERRORLEVEL%
echo MIGRATE: a conversion ended with exit status %STATUS%; the kinds after it were not converted 1>&2
popd
exit /b %STATUS%

:usage
echo usage: MIGRATE OLD NEW 1>&2
exit /b 1

@echo off
rem MIGRATE OLD NEW: the whole system of OLD into NEW, all or nothing; the
rem one command below does it all (README, "Converting a whole system").
rem TAMUP names the program (default tamup); set TAMUP=tamup240 to migrate
rem a 2.40 system.
if not defined TAMUP set TAMUP=tamup
"%TAMUP%" migrate %*

# The Wine prefixes the suite's tests run in, under BUILD/win/wine/:
# tools/make-test-prefixes makes them, tools/test.sh stops their servers.
suite_prefixes=(default locale reboot unprivileged faults)

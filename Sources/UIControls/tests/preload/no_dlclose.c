/* Preloaded into the programs the desktop harness starts in sanitizer
   builds: shared objects stay mapped until exit. Mesa's GL driver is
   otherwise unloaded when Qt closes its X connection, and the leak check
   then finds the driver's own allocations unreferenced. */
int dlclose(void* handle) {
    (void)handle;
    return 0;
}

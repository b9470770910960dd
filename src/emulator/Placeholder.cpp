// Keeps the library non-empty until the simulated terminal lands.

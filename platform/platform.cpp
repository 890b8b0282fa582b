// Bindings to the device libraries are added one translation unit each.

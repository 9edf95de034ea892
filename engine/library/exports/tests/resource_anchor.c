/* A module of its own for the resource tests: copied into a test's folder and loaded from there,
 * the address of its variable names that folder as a caller's module. */
__attribute__((visibility("default"))) int q7ResourceAnchor = 0;

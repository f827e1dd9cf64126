// The module itself is the union of the libraries it links whole; this file
// only gives the link a translation unit of its own.

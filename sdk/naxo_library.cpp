// libnaxo.so is made of the folder archives alone; this unit only gives the
// shared library a source of its own.

"""Builds Blechballett vehicle definition files (.vqbeam.json) from readable car descriptions."""

// Depth only: nothing to write but the depth the rasteriser already has.
void main()
{
}

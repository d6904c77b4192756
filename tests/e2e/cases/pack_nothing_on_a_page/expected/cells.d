cells.x_m.x: cells.x grid.png tiles.png

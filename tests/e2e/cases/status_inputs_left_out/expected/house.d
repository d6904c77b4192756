house.x_m.x: frames.x house.x house_atlas.json

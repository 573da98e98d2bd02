// Car paint with dents and scrapes from the damage texture: a grid of DamageGrid.x x .y x .z cells
// over the box DamageMin .. DamageMin + DamageSize in the mesh's frame, its Z slices side by side
// in the texture (cell (x, y, z) at texel (z * X + x, y)); red is deformation, green wear.

uniform vec4 BaseColor = vec4(0.42, 0.02, 0.015, 1.0);
uniform float Roughness = 0.35;
uniform float Metallic = 0.5;
uniform sampler2D DamageTex;
uniform vec4 DamageMin = vec4(0.0);
uniform vec4 DamageSize = vec4(1.0);
uniform vec4 DamageGrid = vec4(0.0);

vec2 SliceTexel(float Slice, vec2 CellXY)
{
    return vec2((Slice * DamageGrid.x + CellXY.x) / (DamageGrid.x * DamageGrid.z), CellXY.y / DamageGrid.y);
}

// Deformation and wear at this point: filtered in X and Y inside one slice (the sample never
// reaches into the neighbouring slice, which lies beside it in the texture), blended between the
// two nearest slices in Z.
vec2 Damage()
{
    if (DamageGrid.x < 1.0 || DamageGrid.y < 1.0 || DamageGrid.z < 1.0)
    {
        return vec2(0.0);
    }
    vec3 Cell = (vLocalPosition - DamageMin.xyz) / max(DamageSize.xyz, vec3(1e-3)) * DamageGrid.xyz;
    vec2 XY = clamp(Cell.xy, vec2(0.5), DamageGrid.xy - 0.5);
    float Z = clamp(Cell.z - 0.5, 0.0, DamageGrid.z - 1.0);
    float Z0 = floor(Z);
    float Z1 = min(Z0 + 1.0, DamageGrid.z - 1.0);
    vec4 A = texture(DamageTex, SliceTexel(Z0, XY));
    vec4 B = texture(DamageTex, SliceTexel(Z1, XY));
    return mix(A, B, Z - Z0).rg;
}

void main()
{
    vec2 D = Damage();
    vec3 Paint = BaseColor.rgb * (1.0 - 0.55 * D.x);
    vec3 Color = mix(Paint, vec3(0.32, 0.31, 0.3), clamp(D.y, 0.0, 1.0) * 0.85);
    float Rough = mix(Roughness, 0.9, max(D.x, D.y));
    FragColor = ToDisplay(ShadeLit(Color, Rough, Metallic * (1.0 - D.y), SurfaceNormal()), 1.0);
}

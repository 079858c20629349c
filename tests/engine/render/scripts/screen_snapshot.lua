-- A dialog backdrop as a game script makes one: the screen copied into a texture of its
-- size, a sprite over it, a grey material, a blurred copy through the pool, and the
-- snapshot encoded and loaded back.
local E = Engine
local w, h = 64, 64

local shot = E.Texture2D.New(w, h, E.Texture2D.TextureFormat.RGB24, false)
assert(shot.width == w and shot.height == h)
shot:ReadPixels(E.Rect.New(0, 0, w, h), 0, 0)
shot:Apply()
local centre = shot:GetPixel(32, 32)
assert(centre.r > 0.9 and centre.g < 0.1, "the red square is in the middle of the snapshot")

local sprite = E.Sprite.Create(shot, E.Rect.New(0, 0, w, h), E.Vector2.New(0.5, 0.5))
assert(sprite.texture == shot and sprite.pivot.x == 0.5)
assert(E.Sprite.Create(shot, E.Rect.New(0, 0, w + 1, h), E.Vector2.New(0, 0)) == nil)

local gray = E.Shader.Find("UI/Gray")
assert(gray and gray.isSupported and gray.name == "UI/Gray")
assert(E.Shader.Find("No/Such") == nil)
local mat = E.Material.New(gray)
assert(mat.shader == "UI/Gray", "a material's shader reads as its name")
mat.shader = E.Shader.Find("Sprites/Default")
assert(mat.shader == "Sprites/Default")
mat.shader = "UI/Gray"
mat.color = E.Color.New(1, 1, 1, 0.5)
assert(mat:GetColor("_Color").a == 0.5 and mat.color.a == 0.5)
mat:SetFloat("_Amount", 2)
assert(mat:GetFloat("_Amount") == 2 and mat:HasProperty("_Amount") and not mat:HasProperty("_Nothing"))
mat.mainTexture = shot
assert(mat:GetTexture("_MainTex") == shot)
local copy = E.Material.New(mat)
copy:SetFloat("_Amount", 3)
assert(mat:GetFloat("_Amount") == 2 and copy:GetFloat("_Amount") == 3)

local blur = E.Material.New("Custom/ScreenBlur")
blur:SetFloat("_BlurOffset", 1.5)
local quarter = E.RenderTexture.GetTemporary(w // 4, h // 4)
E.Graphics.Blit(shot, quarter, blur)
E.Graphics.BlitMultiTap(quarter, nil, blur, E.Vector2.New(1, 1), E.Vector2.New(-1, 1), E.Vector2.New(1, 1),
    E.Vector2.New(1, -1))
E.RenderTexture.ReleaseTemporary(quarter)

local png = shot:EncodeToPNG()
local jpg = shot:EncodeToJPG(80)
assert(#png > 0 and #jpg > 0 and png ~= jpg)
local back = E.Texture2D.New(2, 2)
assert(back:LoadImage(png))
assert(back.width == w and back:GetPixel(32, 32).r > 0.9)
assert(not back:LoadImage("not a picture"))
assert(back.width == w, "a damaged picture leaves the texture as it was")
local pixels = back:GetPixels(30, 30, 2, 2)
assert(#pixels == 4)
back:SetPixels(0, 0, 2, 2, pixels)
back:Apply()

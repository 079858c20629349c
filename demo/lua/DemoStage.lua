-- The demo's battlefield: a camera over a field, two small legions that march in step,
-- a banner that sways on its animator and cheers at each order, and a tap (or click) that sends the legions to the touched point.
DemoStage = {}

local stage
local units = {}
local banner
local target
local wasDown = false

local function place(t, x, y)
  -- Lower figures are drawn in front: z follows y.
  t.position = Engine.Vector3.New(x, y, y)
end

local function update(self, dt)
  local time = Engine.Time.time
  local down = Engine.Input.GetMouseButton(0)
  if down and not wasDown then
    local m = Engine.Input.mousePosition()
    local p = Engine.Camera.main:ScreenToWorldPoint(Engine.Vector3.New(m.x, m.y, 10))
    target = { x = p.x, y = p.y }
    LogUtil.WriteGame(string.format("[script] DemoStage: march to %.2f, %.2f", p.x, p.y))
    if banner then banner:SetTrigger("Cheer") end
  end
  wasDown = down
  for i, u in ipairs(units) do
    local x, y = u.home.x, u.home.y
    if target then
      -- Each figure keeps its place in the formation around the target.
      u.offset.x = u.offset.x + ((target.x + u.slot.x) - (u.home.x + u.offset.x)) * math.min(1, dt * 1.5)
      u.offset.y = u.offset.y + ((target.y + u.slot.y) - (u.home.y + u.offset.y)) * math.min(1, dt * 1.5)
    end
    local bob = math.sin(time * 6 + i) * 0.05
    place(u.transform, x + u.offset.x + math.sin(time * 1.5 + i) * 0.15, y + u.offset.y + bob)
  end
end

function DemoStage.Open()
  local template = ResourceManager.LoadPrefab("DemoStage")
  if not template then
    LogUtil.WriteGame("[script] DemoStage: no stage template")
    return
  end
  stage = Engine.GameObject.Instantiate(template)
  local root = stage.transform
  local group = root:Find("Units")
  for i = 0, group.childCount - 1 do
    local t = group:GetChild(i)
    local p = t.position
    local side = p.x < 0 and -1 or 1
    units[#units + 1] = {
      transform = t,
      home = { x = p.x, y = p.y },
      offset = { x = 0, y = 0 },
      slot = { x = side * 0.7 + (i % 3 - 1) * 0.4, y = (i % 3 - 1) * 0.45 },
    }
  end
  -- The banner sways on its animator and cheers when the legions are sent off.
  banner = root:Find("Banner").gameObject:GetComponent("Animator")
  -- The sparks draw the soft dot of the stage's bundle on their own copy of the particle material.
  local spark = ResourceManager.LoadSprite("spark")
  local sparks = root:Find("Sparks").gameObject:GetComponent("ParticleSystemRenderer")
  if spark and sparks then sparks.material:SetTexture("_MainTex", spark.texture) end
  UpdateBeat:Add(update, DemoStage)
  LogUtil.WriteGame("[script] DemoStage: " .. #units .. " figures on the field")
end
